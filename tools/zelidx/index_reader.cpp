// SPDX-License-Identifier: MIT
// The index reader. Bytes come from the file with pread; every value read
// from them is checked against the bounds that the header and the
// directories set before it is used.
#include "zelidx/index_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <streambuf>

#include "zelidx/file_kind.h"
#include "zelidx/memory_buffer.h"
#include "zelidx/position_sections.h"
#include "zelidx/text_decoder.h"
#include "zelutils/binstream.h"
#include "zelutils/charconv.h"

namespace zelidx {
namespace {

// LoadSet counts a set's members from 0 up to this position, not just up to the document count, so
// that stray members are counted too.
constexpr std::int32_t kLargestPosition = zel::TDynamicBitset::MaxPosition;

// How many bytes of file blocks one read takes.
constexpr std::uint64_t kFileReadAhead = 64 * 1024;

// Enough for the header of any index this version writes, in one read.
constexpr std::uint64_t kFirstRead = 4096;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The vocabulary holds its words in cp1252; the conversion to UTF-8 serves the error message only.
std::string SetName(const WordEntry& entry) {
  return "the set of the word '" + Utf8FromCp1252(entry.word) + "'";
}

// Rounds up, so that a partly filled last block counts: 600 records at 256 per block give 855 /
// 256 = 3 blocks, 512 give 2 and none give 0. The sum is taken in std::size_t, where the largest
// record count cannot overflow it. perBlock must not be 0, which CheckSections ensures for both
// header fields.
std::size_t BlockCount(std::int32_t records, std::uint32_t perBlock) {
  return (static_cast<std::size_t>(records) + perBlock - 1) / perBlock;
}

}  // namespace

// Opens the file and reads only its header; the directories and blocks are read when a method
// first needs them. At least one slot of kept names is made whatever the options say, because
// DecodeFileBlock and FileName take a block number modulo the number of slots.
IndexReader::IndexReader(const std::string& path, ReaderOptions options)
    : path_(path), options_(options), keptNames_(std::max<std::size_t>(1, options.keptNameBlocks)) {
  errno = 0;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; for a
  // regular file, the only kind accepted, the flag changes nothing.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0)
    throw IndexError(IndexError::Kind::kUnreadable,
                     "cannot read " + Quoted(path) + ": " +
                         (errno != 0 ? std::strerror(errno) : "cannot open it"));
  struct stat status {};
  const bool statted = fstat(fd_, &status) == 0;
  if (!statted || !S_ISREG(status.st_mode)) {
    // The reason is put into words before close, which may set errno itself.
    const std::string why = statted ? DescribeFileKind(status.st_mode) : std::strerror(errno);
    close(fd_);
    throw IndexError(IndexError::Kind::kUnreadable, "cannot read " + Quoted(path) + ": " + why);
  }
  // The destructor does not run for an object whose constructor throws, so the descriptor has to
  // be closed here.
  try {
    ReadHeader(static_cast<std::uint64_t>(status.st_size));
  } catch (...) {
    close(fd_);
    throw;
  }
}

IndexReader::~IndexReader() { close(fd_); }

PositionReader& IndexReader::Positions() {
  if (!positions_) positions_ = std::make_unique<PositionReader>(*this);
  return *positions_;
}

std::string IndexReader::ReadBytes(std::uint64_t offset, std::uint64_t size) {
  std::string bytes;
  ReadBytes(offset, size, bytes);
  return bytes;
}

// Gives fewer than size bytes when the file ends early, without an error of its own. The callers
// find that out from a length, a checksum or the expanded size. The room is taken before the read,
// so size should already be checked against the sections.
void IndexReader::ReadBytes(std::uint64_t offset, std::uint64_t size, std::string& bytes) {
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    // A signal may interrupt the call before it reads anything; the same bytes are then asked for
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw IndexError(IndexError::Kind::kUnreadable,
                       "cannot read " + Quoted(path_) + ": " + std::strerror(errno));
    // End of file: without this the loop would never finish on a file that is shorter than asked
    // for.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
}

// The order matters for the message a user gets: first the magic, then the version, since another
// version may lay out the rest differently, then the fields and the section table, and last the
// checksum over all of them. CheckSections then judges what the values mean.
void IndexReader::ReadHeader(std::uint64_t actualSize) {
  const std::string first = ReadBytes(0, std::min(actualSize, kFirstRead));
  if (first.size() < kIndexMagic.size() || std::string_view(first).substr(0, 8) != kIndexMagic)
    throw IndexError(IndexError::Kind::kNotAnIndex, Quoted(path_) + " is not a zelidx index");
  const auto truncated = [&] {
    return IndexError(IndexError::Kind::kTruncated, Quoted(path_) + " is truncated: it has " +
                                                        std::to_string(actualSize) +
                                                        " bytes, less than its header");
  };
  ByteReader in(std::string_view(first).substr(kIndexMagic.size()));
  // Reads from a copy of the reader, so that the version stays unread in `in`, where
  // ForEachHeaderField visits it again as its first field. With fewer than 4 bytes left this gives
  // 0, and the length check that follows reports truncation before the 0 can pass for a version.
  header_.version = static_cast<std::int32_t>(ByteReader(in).Fixed32());
  if (first.size() < kIndexMagic.size() + 4) throw truncated();
  if (header_.version == 1)
    throw IndexError(IndexError::Kind::kOtherVersion,
                     Quoted(path_) + " is an index of format version 1, which this zelidx " +
                         "no longer reads: build it again with zelidx build");
  if (header_.version != kIndexVersion)
    throw IndexError(IndexError::Kind::kOtherVersion,
                     Quoted(path_) + " is an index of format version " +
                         std::to_string(header_.version) + "; this zelidx reads version " +
                         std::to_string(kIndexVersion));
  // The width of the field in IndexHeader decides how many bytes are read, so changing a member's
  // type changes the format. Only textBytes takes 8 bytes.
  ForEachHeaderField(header_, [&](auto& field) {
    if constexpr (sizeof field == 8)
      field = static_cast<std::int64_t>(in.Fixed64());
    else
      field = static_cast<std::remove_reference_t<decltype(field)>>(in.Fixed32());
  });
  const std::uint32_t sections = in.Fixed32();
  if (in.Failed()) throw truncated();
  // This comes before the checksum can be compared, because the count says where the checksum
  // lies. The upper bound keeps a damaged count from asking for a huge table, and the lower one
  // lets CheckSections use the last section without a test.
  if (sections == 0 || sections > kMaxSections) Damaged("its header describes no valid index");
  header_.sections.resize(sections);
  std::string whole = first;
  // With kMaxSections entries the header takes 52 + 24 * 64 + 4 = 1592 bytes, well within
  // kFirstRead. So the first read falls short only when the file itself does, or when it gave less
  // than the size fstat reported. A limit above 168 sections would make the second read matter for
  // whole files as well.
  if (header_.Size() > whole.size()) {
    if (header_.Size() > actualSize) throw truncated();
    whole = ReadBytes(0, header_.Size());
  }
  if (whole.size() < header_.Size()) throw truncated();
  in = ByteReader(
      std::string_view(whole).substr(kHeaderFixedSize, header_.Size() - kHeaderFixedSize));
  // The reader now covers the section table and the 4 bytes after it, so once the loop is done the
  // next Fixed32 is the stored checksum.
  for (Section& section : header_.sections)
    ForEachSectionField(section, [&](auto& field) {
      if constexpr (sizeof field == 8)
        field = in.Fixed64();
      else
        field = in.Fixed32();
    });
  // The header's checksum is compared even when the options turn off verification of the other
  // parts, since every later offset and count rests on it.
  const std::string_view covered = std::string_view(whole).substr(0, header_.Size() - 4);
  if (in.Fixed32() != Crc32(covered)) Damaged("its header does not match its checksum");
  CheckSections(actualSize);
}

// Establishes what the other methods take for granted: counts that are not negative, block sizes
// from 1 to kMaxRecordsPerBlock, sections that fill the file from the end of the header to its
// last byte, and the presence of the five required kinds.
void IndexReader::CheckSections(std::uint64_t actualSize) {
  const IndexHeader& h = header_;
  const std::uint64_t end = h.sections.back().offset + h.sections.back().size;
  if (actualSize < end)
    throw IndexError(IndexError::Kind::kTruncated, Quoted(path_) + " is truncated: it has " +
                                                       std::to_string(actualSize) + " of its " +
                                                       std::to_string(end) + " bytes");
  if (actualSize > end)
    Damaged("it has " + std::to_string(actualSize - end) + " bytes after its end");

  // Without --lines a file is exactly one document, so the two counts must agree; FileOf relies on
  // that when it computes a file's number by division.
  const bool countsValid =
      h.documents >= 0 && h.files >= 0 && h.words >= 0 && h.postings >= 0 && h.textBytes >= 0 &&
      h.wordsPerBlock >= 1 && h.wordsPerBlock <= kMaxRecordsPerBlock && h.filesPerBlock >= 1 &&
      h.filesPerBlock <= kMaxRecordsPerBlock && (h.PerLine() || h.documents == h.files);
  // Only bit 0 and bits 8 to 15 may be set, a mask of 0xFF01, and the encoding in the upper byte
  // must be a known one.
  const bool flagsValid =
      (h.flags & ~(kFlagPerLine | (0xFF << kEncodingShift))) == 0 && h.TextEncoding().has_value();
  if (!countsValid || !flagsValid) Damaged("its header describes no valid index");

  std::uint64_t next = h.Size();
  for (const Section& section : h.sections) {
    // next never exceeds actualSize, so the subtraction cannot wrap, whereas offset plus size
    // could for a damaged size. With five sections the header takes 176 bytes; in a file of 1000
    // bytes the first section must start at 176 and may have at most 824 bytes.
    if (section.offset != next || section.size > actualSize - next)
      Damaged("its sections do not follow each other");
    next += section.size;
    const bool known = section.kind >= static_cast<std::uint32_t>(SectionKind::kFileDirectory) &&
                       section.kind <= static_cast<std::uint32_t>(kLastKnownKind);
    if (!known && (section.flags & kSectionRequired) != 0)
      throw IndexError(IndexError::Kind::kOtherVersion,
                       Quoted(path_) + " needs a later zelidx: it has a section of kind " +
                           std::to_string(section.kind) + ", which this zelidx does not know");
    const auto sameKind = std::count_if(h.sections.begin(), h.sections.end(),
                                        [&](const Section& s) { return s.kind == section.kind; });
    // A known kind must be unique because sections are looked up by kind alone. Optional sections
    // of unknown kinds may repeat, as nothing here looks them up.
    if (known && sameKind != 1)
      Damaged("it has more than one section of kind " + std::to_string(section.kind));
  }
  for (auto kind = static_cast<std::uint32_t>(SectionKind::kFileDirectory);
       kind <= static_cast<std::uint32_t>(SectionKind::kSets); ++kind)
    if (h.Find(static_cast<SectionKind>(kind)) == nullptr)
      Damaged("it lacks its section of kind " + std::to_string(kind));
}

void IndexReader::Damaged(const std::string& what) const {
  throw IndexError(IndexError::Kind::kDamaged, Quoted(path_) + " is damaged: " + what);
}

// Dereferences without a test, which is right for the kinds up to kSets, since CheckSections
// insists on them. For an optional kind, call Find and test the result first.
const Section& IndexReader::SectionOf(SectionKind kind) const { return *header_.Find(kind); }

// The result is a view into bytes, so the caller must keep those alive while using it. With
// verification off the trailing 4 bytes are still cut away, and fewer than 4 bytes are still
// refused.
std::string_view IndexReader::Checked(std::string_view bytes, const std::string& what) const {
  const std::optional<std::string_view> payload = CheckedPayload(bytes, options_.verifyChecksums);
  if (!payload) Damaged(what + " does not match its checksum");
  return *payload;
}

// Places hold offsets into directoryKeys_ rather than views, because the string may move while the
// directory is being read into it.
std::string_view IndexReader::DirectoryKey(const BlockPlace& place) const {
  return std::string_view(directoryKeys_).substr(place.keyStart, place.keyLength);
}

// ---- The vocabulary ----

template <class ReadEntry>
void IndexReader::ReadDirectory(SectionKind kind, const std::string& what, std::size_t entries,
                                std::vector<BlockPlace>& places, ReadEntry&& readEntry,
                                const std::function<bool()>& sumsMatch) {
  const Section& directory = SectionOf(kind);
  const std::string bytes = ReadBytes(directory.offset, directory.size);
  ByteReader in(Checked(bytes, what));
  // Every entry takes a byte at least: a count beyond that is damage, found
  // before anything is allocated for it.
  bool valid = entries <= bytes.size();
  if (valid) places.reserve(entries);
  for (std::size_t i = 0; valid && i < entries && !in.Failed(); ++i)
    places.push_back(readEntry(in));
  // sumsMatch is asked last, when every entry has been read and the running totals that readEntry
  // keeps are complete. Bytes left over after the last entry count as damage too.
  if (!valid || in.Failed() || !in.AtEnd() || !sumsMatch())
    Damaged(what + " does not match its blocks");
}

// The entries give only sizes, so each block's place is the running sum of those before it. With a
// blocks section at offset 5000 and sizes 900 and 850, the blocks start at 5000 and 5900, and the
// section must end at 6750. The sets are placed in the same way within their own section.
void IndexReader::ReadVocabularyDirectory() {
  if (vocabularyDirectoryRead_) return;
  const Section& blocks = SectionOf(SectionKind::kVocabularyBlocks);
  const Section& sets = SectionOf(SectionKind::kSets);
  VocabularyBlockRecord record;
  std::uint64_t blockOffset = blocks.offset;
  std::uint64_t setsOffset = sets.offset;
  std::size_t previousLength = 0;
  ReadDirectory(
      SectionKind::kVocabularyDirectory, "the vocabulary directory",
      BlockCount(header_.words, header_.wordsPerBlock), vocabularyBlocks_,
      [&](ByteReader& in) {
        const std::size_t keyStart = directoryKeys_.size();
        // Each key is rebuilt in full at the end of the shared string, from the previous key that
        // ends there. After "apple", an entry sharing 2 bytes with the rest "ricot" makes the
        // string "appleapricot", with keyStart 5 and length 7.
        in.Record(record, directoryKeys_, previousLength);
        previousLength = directoryKeys_.size() - keyStart;
        BlockPlace place;
        place.offset = blockOffset;
        place.size = record.blockSize;
        place.keyStart = static_cast<std::uint32_t>(keyStart);
        place.keyLength = static_cast<std::uint32_t>(previousLength);
        place.setsOffset = setsOffset;
        place.setsSize = record.setsSize;
        place.expandedSize = record.expandedSize;
        blockOffset += record.blockSize;
        setsOffset += record.setsSize;
        return place;
      },
      [&] {
        return blockOffset == blocks.offset + blocks.size && setsOffset == sets.offset + sets.size;
      });
  vocabularyDirectoryRead_ = true;
}

// Each block has one possible slot, its number modulo the size of the cache, and loading a block
// replaces the one in its slot. The returned reference therefore holds that block only until
// another with the same slot is asked for.
IndexReader::VocabularyBlock& IndexReader::VocabularyBlockAt(std::int32_t number) {
  VocabularyBlock& block =
      vocabularyCache_[static_cast<std::size_t>(number) % vocabularyCache_.size()];
  if (block.number == number) return block;
  ReadVocabularyDirectory();
  const BlockPlace& place = vocabularyBlocks_[static_cast<std::size_t>(number)];
  const std::string what = "vocabulary block " + std::to_string(number);
  // The view that Checked returns points into the temporary string from ReadBytes, which lives
  // until the end of this full expression; splitting the statement would need a named string.
  const std::optional<std::string> content =
      Inflate(Checked(ReadBytes(place.offset, place.size), what), place.expandedSize);
  if (!content) Damaged(what + " cannot be expanded");
  ByteReader in(*content);

  // The slot counts as empty while it is being filled, so that an exception halfway cannot leave
  // the old number on mixed contents. The new number is set last for the same reason.
  block.number = -1;
  const std::int64_t first = std::int64_t{number} * header_.wordsPerBlock;
  // The last block holds the rest: with 600 words at 256 per block, block 2 starts at word 512 and
  // has 88 words.
  const auto count = static_cast<std::size_t>(
      std::min<std::int64_t>(header_.wordsPerBlock, header_.words - first));
  block.words.resize(count);
  block.setOffsets.resize(count);
  std::uint64_t setBytes = 0;
  WordRecord record;
  bool valid = true;
  for (std::size_t i = 0; i < count && valid; ++i) {
    // The same record is used for every word because its key must still hold the previous word,
    // from which the next one is rebuilt.
    in.Record(record);
    valid = !in.Failed() && !record.key.empty() && record.documentCount >= 1 &&
            record.documentCount <= static_cast<std::uint32_t>(header_.documents) &&
            record.setSize >= 1;
    block.setOffsets[i] = static_cast<std::uint32_t>(setBytes);
    setBytes += record.setSize;
    block.words[i] = record;
  }
  block.setsChecksum = in.Fixed32();
  block.setsSize = setBytes;
  // Comparing the first word with the directory's key ties the two together: FirstWordWhere picks
  // a block by the directory and then searches within the block, and both must agree on where the
  // words begin.
  if (!valid || in.Failed() || !in.AtEnd() || block.words.front().key != DirectoryKey(place))
    Damaged(what + " does not match the directory");
  // The slot may still hold the sets of the block it had before; SetBytes reads the new ones when
  // they are first wanted.
  block.setsRead = false;
  block.number = number;
  return block;
}

WordEntry IndexReader::Word(std::int32_t index) {
  if (index < 0 || index >= header_.words) throw std::out_of_range("no such vocabulary entry");
  const auto perBlock = static_cast<std::int32_t>(header_.wordsPerBlock);
  const VocabularyBlock& block = VocabularyBlockAt(index / perBlock);
  const auto i = static_cast<std::size_t>(index % perBlock);
  const WordRecord& record = block.words[i];
  return {record.key, static_cast<std::int32_t>(record.documentCount), index, block.setOffsets[i],
          record.setSize};
}

// holds must be false for a first run of the vocabulary and true from there on, since both
// searches halve the range. Gives the number of words when it holds for none.
std::int32_t IndexReader::FirstWordWhere(const std::function<bool(const char*)>& holds) {
  ReadVocabularyDirectory();
  // The first block whose first word holds: the answer is that word or lies
  // in the block before.
  std::string key;
  const auto found = std::partition_point(vocabularyBlocks_.begin(), vocabularyBlocks_.end(),
                                          [&](const BlockPlace& place) {
                                            // The keys lie end to end without terminators, while
                                            // holds takes a C string, hence the copy.
                                            key.assign(DirectoryKey(place));
                                            return !holds(key.c_str());
                                          });
  const auto block = static_cast<std::int32_t>(found - vocabularyBlocks_.begin());
  const auto perBlock = static_cast<std::int32_t>(header_.wordsPerBlock);
  if (block > 0) {
    const std::vector<WordRecord>& words = VocabularyBlockAt(block - 1).words;
    const auto within =
        std::partition_point(words.begin(), words.end(),
                             [&](const WordRecord& word) { return !holds(word.key.c_str()); });
    if (within != words.end())
      return (block - 1) * perBlock + static_cast<std::int32_t>(within - words.begin());
  }
  // Either the found block's first word is the answer, or no word is. With 600 words in 3 blocks
  // and nothing found, 3 * 256 = 768 is cut down to 600.
  return std::min(header_.words, block * perBlock);
}

// Different words may collate alike, so finding the place is not enough: from the first candidate
// the loop walks over the equals until the bytes match or the collation moves on.
std::optional<std::int32_t> IndexReader::FindWord(std::string_view word) {
  const std::string wanted(word);
  const auto collates = [&](const char* candidate) {
    return zel::CharConvert::StrLexCmp(candidate, wanted.c_str());
  };
  // Words that collate alike lie together, in byte order.
  for (std::int32_t i = FirstWordWhere([&](const char* w) { return collates(w) >= 0; });
       i < header_.words; ++i) {
    const WordEntry entry = Word(i);
    if (entry.word == wanted) return i;
    if (collates(entry.word.c_str()) != 0) break;
  }
  return std::nullopt;
}

// Gives a half-open range of word indexes: for "car" among "cap", "car", "cart" and "cat" it is 1
// to 3. The first search compares whole words, the second only as much of them as the prefix is
// long.
std::pair<std::int32_t, std::int32_t> IndexReader::FindPrefix(std::string_view prefix) {
  const std::string wanted(prefix);
  const std::int32_t first = FirstWordWhere([&](const char* candidate) {
    return zel::CharConvert::StrLexCmp(candidate, wanted.c_str()) >= 0;
  });
  const std::int32_t last = FirstWordWhere([&](const char* candidate) {
    return zel::CharConvert::StrnLexCmp(candidate, wanted.c_str(), wanted.size()) > 0;
  });
  return {first, std::max(first, last)};
}

// Reads and expands the sets of the whole block at the first request, so its other words cost no
// further read while the block stays in its slot. The view points into that slot and is lost when
// another block takes it.
std::string_view IndexReader::SetBytes(const WordEntry& entry) {
  const auto perBlock = static_cast<std::int32_t>(header_.wordsPerBlock);
  const std::int32_t number = entry.index / perBlock;
  VocabularyBlock& block = VocabularyBlockAt(number);
  if (!block.setsRead) {
    const BlockPlace& place = vocabularyBlocks_[static_cast<std::size_t>(number)];
    const std::string what = "the sets of vocabulary block " + std::to_string(number);
    const std::string stored = ReadBytes(place.setsOffset, place.setsSize);
    // The checksum covers the stored, still compressed bytes and came with the vocabulary block,
    // so damage is found before anything is expanded.
    if (options_.verifyChecksums && Crc32(stored) != block.setsChecksum)
      Damaged(what + " do not match their checksum");
    std::optional<std::string> sets = Inflate(stored, block.setsSize);
    if (!sets) Damaged(what + " cannot be expanded");
    block.sets = std::move(*sets);
    block.setsRead = true;
  }
  if (std::uint64_t{entry.setOffset} + entry.setSize > block.sets.size())
    Damaged(SetName(entry) + " lies outside its block's sets");
  return std::string_view(block.sets).substr(entry.setOffset, entry.setSize);
}

void IndexReader::LoadSet(const WordEntry& entry, zel::TDynamicBitset& set) {
  MemoryBuffer bytes(SetBytes(entry));
  zel::TBinaryInStream in(&bytes);
  // Bounded by the document count, the set's window is never larger than
  // the index's documents need, whatever its stored form claims; so every
  // walk over it below, and every use of it by a query, costs at most time
  // in proportion to the documents.
  set.load(in, header_.documents);
  // The set must use up exactly its recorded bytes, have as many members as the vocabulary says,
  // and have none at or beyond the document count, as documents are numbered from 0.
  const bool loaded = !in.fail() && bytes.Consumed() == entry.setSize && !set.lowervalue() &&
                      !set.uppervalue() && set.count(0, kLargestPosition) == entry.documentCount &&
                      set.nextbitset(header_.documents) == -1;
  if (!loaded) {
    // The caller's set is emptied first, so that one who catches the error is not left with wrong
    // documents.
    set.reset();
    Damaged(SetName(entry) + " does not hold the documents it should");
  }
}

// The first byte of a stored set tells its form. It exists because VocabularyBlockAt refuses words
// whose set has no bytes.
bool IndexReader::IsStoredCompressed(const WordEntry& entry) { return SetBytes(entry)[0] != 0; }

// ---- The documents ----

void IndexReader::ReadFileDirectory() {
  if (fileDirectoryRead_) return;
  const Section& blocks = SectionOf(SectionKind::kFileBlocks);
  FileBlockRecord record;
  std::uint64_t offset = blocks.offset;
  std::uint64_t documents = 0;
  ReadDirectory(
      SectionKind::kFileDirectory, "the file directory",
      BlockCount(header_.files, header_.filesPerBlock), fileBlocks_,
      [&](ByteReader& in) {
        in.Record(record);
        BlockPlace place;
        place.offset = offset;
        place.size = record.blockSize;
        // The running total is narrowed here before it is checked, but a directory is accepted
        // only if the total equals the header's document count, which fits.
        place.firstDocument = static_cast<std::uint32_t>(documents);
        place.documents = record.documentCount;
        offset += record.blockSize;
        documents += record.documentCount;
        return place;
      },
      [&] {
        return offset == blocks.offset + blocks.size &&
               documents == static_cast<std::uint64_t>(header_.documents);
      });
  // Every file block gets a slot of its own, so unlike vocabulary blocks they are never replaced
  // once read.
  fileCache_.resize(fileBlocks_.size());
  fileDirectoryRead_ = true;
}

const IndexReader::FileBlock& IndexReader::FileBlockAt(std::int32_t number) {
  FileBlock& block = fileCache_[static_cast<std::size_t>(number)];
  if (block.number == number) return block;
  block.records = Checked(FileBlockBytes(fileBlocks_[static_cast<std::size_t>(number)]),
                          "file block " + std::to_string(number));
  DecodeFileBlock(number, block);
  block.number = number;
  return block;
}

// Runs when a block is first loaded, and again from FileName when the block's names have given up
// their slot to another block. It needs block.records to be set, and fills both the names and,
// with --lines, each file's first document.
void IndexReader::DecodeFileBlock(std::int32_t number, FileBlock& block) {
  const BlockPlace& place = fileBlocks_[static_cast<std::size_t>(number)];
  ByteReader in(block.records);
  KeptNames& kept = keptNames_[static_cast<std::size_t>(number) % keptNames_.size()];
  kept.block = -1;
  const std::int64_t first = std::int64_t{number} * header_.filesPerBlock;
  const auto count = static_cast<std::size_t>(
      std::min<std::int64_t>(header_.filesPerBlock, header_.files - first));
  kept.names.clear();
  kept.ends.resize(count);
  if (header_.PerLine()) block.firstDocuments.resize(count);
  std::uint64_t documents = place.firstDocument;
  FileRecord record;
  bool valid = true;
  std::size_t previousLength = 0;
  for (std::size_t i = 0; i < count && valid; ++i) {
    const std::size_t start = kept.names.size();
    in.Record(record, kept.names, previousLength);
    previousLength = kept.names.size() - start;
    valid = !in.Failed() && previousLength > 0 && (header_.PerLine() || record.documentCount == 1);
    kept.ends[i] = static_cast<std::uint32_t>(kept.names.size());
    if (header_.PerLine()) block.firstDocuments[i] = static_cast<std::uint32_t>(documents);
    documents += record.documentCount;
  }
  if (!valid || in.Failed() || !in.AtEnd() ||
      documents != std::uint64_t{place.firstDocument} + place.documents)
    Damaged("file block " + std::to_string(number) + " does not match the directory");
  kept.block = number;
}

std::string_view IndexReader::FileBlockBytes(const BlockPlace& place) {
  const auto next = fileChunks_.upper_bound(place.offset);
  if (next != fileChunks_.begin()) {
    const auto& [offset, bytes] = *std::prev(next);
    // A read-ahead may end in the middle of a block. Such a block fails this test and is read
    // again from its own start.
    if (place.offset + place.size <= offset + bytes.size())
      return std::string_view(bytes).substr(static_cast<std::size_t>(place.offset - offset),
                                            place.size);
  }
  // The blocks after this one come along in the same read, up to
  // kFileReadAhead bytes or the next chunk: a listing goes through them in
  // order.
  const Section& section = SectionOf(SectionKind::kFileBlocks);
  std::uint64_t end = std::min(section.offset + section.size, place.offset + kFileReadAhead);
  if (next != fileChunks_.end()) end = std::min(end, next->first);
  // A block larger than the read-ahead must still be read whole.
  end = std::max(end, place.offset + place.size);
  // The records of a FileBlock are views into these chunks and are decoded again later, so a chunk
  // must stay in place once stored.
  const std::string& bytes =
      fileChunks_.emplace_hint(next, place.offset, ReadBytes(place.offset, end - place.offset))
          ->second;
  return std::string_view(bytes).substr(0, place.size);
}

std::pair<std::int32_t, std::size_t> IndexReader::FileOf(std::int32_t document) {
  if (document < 0 || document >= header_.documents) throw std::out_of_range("no such document");
  ReadFileDirectory();
  const auto d = static_cast<std::uint32_t>(document);
  // Where each file is one document, the document is the file's number.
  if (!header_.PerLine()) {
    const auto number = static_cast<std::int32_t>(d / header_.filesPerBlock);
    // Called for its effect: FileName and Place use the block without loading it, and count on
    // FileOf having done so.
    FileBlockAt(number);
    return {number, d % header_.filesPerBlock};
  }
  const auto number = static_cast<std::int32_t>(
      std::upper_bound(fileBlocks_.begin(), fileBlocks_.end(), d,
                       [](std::uint32_t v, const BlockPlace& p) { return v < p.firstDocument; }) -
      fileBlocks_.begin() - 1);
  const FileBlock& block = FileBlockAt(number);
  // Picks the last file that starts at or before d, which passes over files without lines. With
  // first documents 0, 10, 10 and 25, document 10 belongs to file 2, as file 1 is empty.
  const auto file = static_cast<std::size_t>(
      std::upper_bound(block.firstDocuments.begin(), block.firstDocuments.end(), d) -
      block.firstDocuments.begin() - 1);
  return {number, file};
}

// FileOf must have loaded the block before. The view points into a slot of kept names and holds
// only until another block is decoded into it.
std::string_view IndexReader::FileName(std::int32_t number, std::size_t file) {
  // FileBlockAt has checked the block: decoded again, it is as it was.
  const KeptNames& kept = keptNames_[static_cast<std::size_t>(number) % keptNames_.size()];
  if (kept.block != number) DecodeFileBlock(number, fileCache_[static_cast<std::size_t>(number)]);
  // The names lie end to end and only their ends are kept: with ends 5 and 12, file 1 is the 7
  // bytes from 5.
  const std::uint32_t start = file == 0 ? 0 : kept.ends[file - 1];
  return std::string_view(kept.names).substr(start, kept.ends[file] - start);
}

void IndexReader::AppendDocumentName(std::int32_t document, std::string& out) {
  const auto [number, file] = FileOf(document);
  out.append(FileName(number, file));
  if (header_.PerLine()) {
    const FileBlock& block = fileCache_[static_cast<std::size_t>(number)];
    out += ':';
    out += std::to_string(static_cast<std::uint32_t>(document) - block.firstDocuments[file] + 1);
  }
}

// The file number is counted over the whole index, and the line is 0 when documents are whole
// files.
IndexReader::DocumentPlace IndexReader::Place(std::int32_t document) {
  const auto [number, file] = FileOf(document);
  const FileBlock& block = fileCache_[static_cast<std::size_t>(number)];
  const auto line = header_.PerLine()
                        ? static_cast<std::int32_t>(static_cast<std::uint32_t>(document) -
                                                    block.firstDocuments[file] + 1)
                        : 0;
  return {
      static_cast<std::int32_t>(static_cast<std::uint32_t>(number) * header_.filesPerBlock + file),
      std::string(FileName(number, file)), line};
}

std::string IndexReader::DocumentName(std::int32_t document) {
  std::string name;
  AppendDocumentName(document, name);
  return name;
}

}  // namespace zelidx
