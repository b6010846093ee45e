// The index reader. Every read goes through in_, the binary stream over the
// cached file buffer; each read is followed by a check of the stream state
// and of the value against the bounds that the header sets.
#include "zelidx/index_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "zelidx/text_decoder.h"
#include "zelidx/tokenizer.h"
#include "zelutils/charconv.h"

namespace zelidx {
namespace {

constexpr std::int32_t kLargestPosition = 2147483647;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

CacheSession::CacheSession(unsigned blockKilobytes, unsigned blocks) {
  if (zel::CDCache::Init(blockKilobytes, blocks) == 0)
    throw std::runtime_error("cannot set up a cache of " + std::to_string(blocks) + " blocks of " +
                             std::to_string(blockKilobytes) + " KB");
}

CacheSession::~CacheSession() { zel::CDCache::Done(); }

IndexReader::IndexReader(const std::string& path, ReaderOptions options)
    : path_(path), options_(options), in_(&file_) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw IndexError(IndexError::Kind::kUnreadable,
                     "cannot read " + Quoted(path) + ": it is a directory");
  errno = 0;
  if (file_.open(path.c_str()) == nullptr)
    throw IndexError(IndexError::Kind::kUnreadable,
                     "cannot read " + Quoted(path) + ": " +
                         (errno != 0 ? std::strerror(errno) : "cannot open it"));
  in_.seekg(0, std::ios::end);
  const std::int64_t size = in_.tellg();
  in_.seekg(0);
  if (size < 0 || in_.fail())
    throw IndexError(IndexError::Kind::kUnreadable,
                     "cannot read " + Quoted(path) + ": cannot find its size");
  CheckHeader(size);
}

IndexReader::~IndexReader() { file_.close(); }

void IndexReader::CheckHeader(std::int64_t actualSize) {
  char magic[8] = {};
  in_.get(magic, sizeof magic);
  if (in_.fail() || std::string_view(magic, sizeof magic) != kIndexMagic)
    throw IndexError(IndexError::Kind::kNotAnIndex, Quoted(path_) + " is not a zelidx index");

  bool complete = true;
  bool hasVersion = false;
  ForEachHeaderField(header_, [&](auto& field) {
    if (!complete) return;
    if constexpr (sizeof field == 8) {
      long long value = 0;
      in_ >> value;
      field = value;
    } else {
      long value = 0;
      in_ >> value;
      field = static_cast<std::int32_t>(value);
    }
    complete = !in_.fail();
    hasVersion = hasVersion || complete;
  });
  const auto truncated = [&] {
    return IndexError(IndexError::Kind::kTruncated, Quoted(path_) + " is truncated: it has " +
                                                        std::to_string(actualSize) +
                                                        " bytes, less than its header");
  };
  if (!hasVersion) throw truncated();
  if (header_.version != kIndexVersion)
    throw IndexError(IndexError::Kind::kOtherVersion,
                     Quoted(path_) + " is an index of format version " +
                         std::to_string(header_.version) + "; this zelidx reads version " +
                         std::to_string(kIndexVersion));
  unsigned long checksum = 0;
  if (complete) in_ >> checksum;
  if (!complete || in_.fail()) throw truncated();
  if (checksum != HeaderChecksum(header_)) Damaged("its header does not match its checksum");

  if (actualSize < header_.fileSize)
    throw IndexError(IndexError::Kind::kTruncated, Quoted(path_) + " is truncated: it has " +
                                                       std::to_string(actualSize) + " of its " +
                                                       std::to_string(header_.fileSize) + " bytes");
  if (actualSize > header_.fileSize)
    Damaged("it has " + std::to_string(actualSize - header_.fileSize) + " bytes after its end");

  const IndexHeader& h = header_;
  const bool countsValid =
      h.documents >= 0 && h.files >= 0 && h.words >= 0 && h.postings >= 0 && h.textBytes >= 0;
  const bool flagsValid =
      (h.flags & ~(kFlagPerLine | (0xFF << kEncodingShift))) == 0 && h.TextEncoding().has_value();
  const bool sectionsFit =
      h.documentTable == kHeaderSize &&
      h.namePool == h.documentTable + std::int64_t{kDocumentRecordSize} * h.documents &&
      h.vocabulary >= h.namePool + std::int64_t{4} * h.files &&
      h.wordPool == h.vocabulary + std::int64_t{kWordRecordSize} * h.words &&
      h.sets >= h.wordPool + std::int64_t{4} * h.words && h.fileSize >= h.sets;
  if (!countsValid || !flagsValid || !sectionsFit) Damaged("its header describes no valid index");
}

void IndexReader::Damaged(const std::string& what) const {
  throw IndexError(IndexError::Kind::kDamaged, Quoted(path_) + " is damaged: " + what);
}

void IndexReader::Verify(std::uint32_t expected, std::uint32_t actual,
                         const std::string& what) const {
  if (options_.verifyChecksums && expected != actual)
    Damaged(what + " does not match its checksum");
}

void IndexReader::SeekTo(std::int64_t offset) {
  in_.clear();
  in_.seekg(static_cast<long>(offset));
  if (in_.fail()) Damaged("cannot move to byte " + std::to_string(offset));
}

std::int32_t IndexReader::ReadCount(const char* what) {
  long value = 0;
  in_ >> value;
  if (in_.fail()) Damaged(std::string("cannot read ") + what);
  if (value < 0) Damaged(std::string(what) + " holds a negative number");
  return static_cast<std::int32_t>(value);
}

std::uint32_t IndexReader::ReadChecksum(const char* what) {
  unsigned long value = 0;
  in_ >> value;
  if (in_.fail()) Damaged(std::string("cannot read ") + what);
  return static_cast<std::uint32_t>(value);
}

std::string IndexReader::ReadString(std::int32_t pool, std::int32_t poolEnd, std::int32_t offset,
                                    std::size_t maxLength, const char* what) {
  const std::int64_t start = std::int64_t{pool} + offset;
  if (start + 4 > poolEnd) Damaged(std::string(what) + " lies outside its section");
  SeekTo(start);
  buffer_.resize(maxLength + 2);
  in_.getString(buffer_.data(), buffer_.size());
  if (in_.fail()) Damaged(std::string("cannot read ") + what);
  const std::int64_t length = in_.tellg() - start - 4;
  if (length < 0 || static_cast<std::size_t>(length) > maxLength || start + 4 + length > poolEnd)
    Damaged(std::string(what) + " is longer than its section allows");
  return std::string(buffer_.data(), static_cast<std::size_t>(length));
}

WordEntry IndexReader::Word(std::int32_t index) {
  if (index < 0 || index >= header_.words) throw std::out_of_range("no such vocabulary entry");
  SeekTo(header_.vocabulary + std::int64_t{kWordRecordSize} * index);
  const std::int32_t wordOffset = ReadCount("a vocabulary record");
  WordEntry entry;
  entry.documentCount = ReadCount("a vocabulary record");
  entry.setOffset = ReadCount("a vocabulary record");
  entry.setSize = ReadCount("a vocabulary record");
  entry.setChecksum = ReadChecksum("a vocabulary record");
  const std::uint32_t checksum = ReadChecksum("a vocabulary record");
  const std::string what = "vocabulary record " + std::to_string(index);
  if (entry.documentCount > header_.documents || entry.setSize == 0 ||
      std::int64_t{entry.setOffset} + entry.setSize > std::int64_t{header_.fileSize} - header_.sets)
    Damaged(what + " describes no valid set");
  entry.word = ReadString(header_.wordPool, header_.sets, wordOffset, kMaxWordLength,
                          "the word of a vocabulary record");
  Verify(checksum,
         Checksum()
             .Add(wordOffset)
             .Add(entry.documentCount)
             .Add(entry.setOffset)
             .Add(entry.setSize)
             .Add(static_cast<std::int32_t>(entry.setChecksum))
             .Add(entry.word)
             .Value(),
         what);
  return entry;
}

std::int32_t IndexReader::FirstWordWhere(std::int32_t low,
                                         const std::function<bool(const char*)>& holds) {
  std::int32_t high = header_.words;
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (holds(Word(middle).word.c_str()))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

std::optional<std::int32_t> IndexReader::FindWord(std::string_view word) {
  const std::string wanted(word);
  const std::int32_t found = FirstWordWhere(0, [&](const char* candidate) {
    return zel::CharConvert::StrLexCmp(candidate, wanted.c_str()) >= 0;
  });
  if (found < header_.words && Word(found).word == wanted) return found;
  return std::nullopt;
}

std::pair<std::int32_t, std::int32_t> IndexReader::FindPrefix(std::string_view prefix) {
  const std::string wanted(prefix);
  const std::int32_t first = FirstWordWhere(0, [&](const char* candidate) {
    return zel::CharConvert::StrLexCmp(candidate, wanted.c_str()) >= 0;
  });
  const std::int32_t last = FirstWordWhere(first, [&](const char* candidate) {
    return zel::CharConvert::StrnLexCmp(candidate, wanted.c_str(), wanted.size()) > 0;
  });
  return {first, last};
}

void IndexReader::LoadSet(const WordEntry& entry, zel::TDynamicBitset& set) {
  const std::int64_t start = std::int64_t{header_.sets} + entry.setOffset;
  const auto size = static_cast<std::size_t>(entry.setSize);
  const std::string what =
      "the set of the word '" + Utf8FromCp1252(entry.word) + "' at byte " + std::to_string(start);
  if (options_.verifyChecksums) {
    SeekTo(start);
    buffer_.resize(size);
    in_.get(buffer_.data(), size);
    if (in_.fail()) Damaged("cannot read " + what);
    Verify(entry.setChecksum, Checksum().Add(std::string_view(buffer_.data(), size)).Value(), what);
  }
  SeekTo(start);
  // Bounded by the document count, the set's window is never larger than
  // the index's documents need, whatever its stored form claims; so every
  // walk over it below, and every use of it by a query, costs at most time
  // in proportion to the documents.
  set.load(in_, header_.documents);
  const bool loaded = !in_.fail() && in_.tellg() == start + entry.setSize && !set.lowervalue() &&
                      !set.uppervalue() && set.count(0, kLargestPosition) == entry.documentCount &&
                      set.nextbitset(header_.documents) == -1;
  if (!loaded) {
    set.reset();
    Damaged(what + " does not hold the documents it should");
  }
}

bool IndexReader::IsStoredCompressed(const WordEntry& entry) {
  SeekTo(std::int64_t{header_.sets} + entry.setOffset);
  unsigned char marker = 0;
  in_ >> marker;
  if (in_.fail()) Damaged("cannot read a set");
  return marker != 0;
}

std::string IndexReader::DocumentName(std::int32_t document) {
  if (document < 0 || document >= header_.documents) throw std::out_of_range("no such document");
  SeekTo(header_.documentTable + std::int64_t{kDocumentRecordSize} * document);
  const std::int32_t nameOffset = ReadCount("a document record");
  const std::int32_t line = ReadCount("a document record");
  const std::uint32_t checksum = ReadChecksum("a document record");
  const std::string what = "document record " + std::to_string(document);
  if ((line == 0) == header_.PerLine()) Damaged(what + " does not match the kind of index");
  const std::string name = ReadString(header_.namePool, header_.vocabulary, nameOffset,
                                      kMaxNameLength, "the name of a document");
  Verify(checksum, Checksum().Add(nameOffset).Add(line).Add(name).Value(), what);
  return line == 0 ? name : name + ":" + std::to_string(line);
}

}  // namespace zelidx
