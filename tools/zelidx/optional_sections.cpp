// SPDX-License-Identifier: MIT
// Writing and reading the optional sections. Each part is checked against
// its checksum when it is read and against the counts around it before it
// is used, as the required sections are.
#include "zelidx/optional_sections.h"

#include <algorithm>

#include "zelidx/memory_buffer.h"
#include "zelidx/text_decoder.h"
#include "zelutils/binstream.h"
#include "zelutils/setcodec.h"
#include "zelutils/stored_positions.h"

namespace zelidx {
namespace {

constexpr std::int32_t kLargestPosition = 2147483647;

std::size_t BlockCount(std::int32_t records, std::uint32_t perBlock) {
  return (static_cast<std::size_t>(records) + perBlock - 1) / perBlock;
}

SectionBytes FileStampSection(const Collection& collection) {
  ByteWriter out;
  for (std::size_t i = 0; i < collection.files.size(); ++i) {
    // A collection made without stamps, as tests make them, has stamps of 0.
    const FileStamp stamp = i < collection.stamps.size() ? collection.stamps[i] : FileStamp{};
    out.Fixed64(static_cast<std::uint64_t>(stamp.size));
    out.Fixed64(static_cast<std::uint64_t>(stamp.modifiedNanoseconds));
  }
  out.Checksum(0);
  return {SectionKind::kFileStamps, std::move(out.Bytes()), false};
}

std::vector<SectionBytes> PositionSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock) {
  ByteWriter documentWords;
  for (const DocumentSource& document : collection.documents)
    documentWords.Varint(static_cast<std::uint32_t>(document.words));
  documentWords.Checksum(0);

  ByteWriter directory;
  ByteWriter blocks;
  std::string sets;
  // The sets are written from the sorted positions, at a cost that follows
  // their number: a word seen twice, millions of words apart, would
  // otherwise need a window of megabytes.
  zel::TDynsetCodec codec;
  for (std::size_t first = 0; first < collection.words.size(); first += wordsPerBlock) {
    const std::size_t blockStart = blocks.Size();
    const std::size_t setsStart = sets.size();
    for (std::size_t i = first; i < std::min(collection.words.size(), first + wordsPerBlock); ++i) {
      const std::vector<std::int32_t>& positions = collection.words[i].positions;
      codec.CompressPositions(positions);
      const std::span<const unsigned char> bytes = codec.Bytes();
      const std::string_view form(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      blocks.Varint(static_cast<std::uint32_t>(positions.size()));
      blocks.Varint(static_cast<std::uint32_t>(form.size()));
      blocks.Fixed32(Crc32(form));
      sets += form;
    }
    blocks.Checksum(blockStart);
    directory.Varint(static_cast<std::uint32_t>(blocks.Size() - blockStart));
    directory.Varint(static_cast<std::uint32_t>(sets.size() - setsStart));
  }
  directory.Checksum(0);
  return {{SectionKind::kDocumentWords, std::move(documentWords.Bytes()), false},
          {SectionKind::kPositionDirectory, std::move(directory.Bytes()), false},
          {SectionKind::kPositionBlocks, std::move(blocks.Bytes()), false},
          {SectionKind::kPositionSets, std::move(sets), false}};
}

constexpr SectionKind kPositionKinds[] = {SectionKind::kDocumentWords,
                                          SectionKind::kPositionDirectory,
                                          SectionKind::kPositionBlocks, SectionKind::kPositionSets};

}  // namespace

std::vector<SectionBytes> OptionalSections(const Collection& collection,
                                           std::uint32_t wordsPerBlock) {
  std::vector<SectionBytes> sections = {FileStampSection(collection)};
  if (collection.positions)
    for (SectionBytes& section : PositionSections(collection, wordsPerBlock))
      sections.push_back(std::move(section));
  return sections;
}

std::optional<std::vector<FileStamp>> ReadFileStamps(IndexReader& index) {
  const Section* section = index.Header().Find(SectionKind::kFileStamps);
  if (section == nullptr) return std::nullopt;
  const std::string bytes = index.ReadBytes(section->offset, section->size);
  const std::optional<std::string_view> payload =
      CheckedPayload(bytes, index.Options().verifyChecksums);
  const auto files = static_cast<std::size_t>(index.Header().files);
  if (!payload || payload->size() != files * 16)
    index.Damaged("the stamps of its files do not match their checksum or their number");
  ByteReader in(*payload);
  std::vector<FileStamp> stamps(files);
  for (FileStamp& stamp : stamps) {
    stamp.size = static_cast<std::int64_t>(in.Fixed64());
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(in.Fixed64());
  }
  return stamps;
}

PositionReader::PositionReader(IndexReader& index) : index_(index) {
  const auto present = std::count_if(std::begin(kPositionKinds), std::end(kPositionKinds),
                                     [&](SectionKind kind) { return index.Header().Find(kind); });
  if (present != 0 && present != std::ssize(kPositionKinds))
    index.Damaged("it has some of the sections of word positions, not all");
  present_ = present != 0;
}

std::string_view PositionReader::Payload(const std::string& bytes, const std::string& what) const {
  const std::optional<std::string_view> payload =
      CheckedPayload(bytes, index_.Options().verifyChecksums);
  if (!payload) index_.Damaged(what + " does not match its checksum");
  return *payload;
}

const DocumentStarts& PositionReader::Starts() {
  if (starts_) return *starts_;
  const Section& section = *index_.Header().Find(SectionKind::kDocumentWords);
  const std::string bytes = index_.ReadBytes(section.offset, section.size);
  ByteReader in(Payload(bytes, "the word counts of its documents"));
  std::vector<std::int32_t> starts(static_cast<std::size_t>(index_.Header().documents));
  std::int64_t next = 0;
  for (std::int32_t& start : starts) {
    start = static_cast<std::int32_t>(next);
    next += in.Varint();
    if (next > kLargestPosition) break;
  }
  // Every position is one gap of at least one bit in the position sets, so
  // a count past that is damage: what a set's window may cost is bounded
  // by the size of the file.
  const std::uint64_t setBits = 8 * index_.Header().Find(SectionKind::kPositionSets)->size;
  if (in.Failed() || !in.AtEnd() || next > kLargestPosition ||
      static_cast<std::uint64_t>(next) > setBits)
    index_.Damaged("the word counts of its documents do not fit its documents");
  starts_.emplace(std::move(starts), static_cast<std::int32_t>(next));
  return *starts_;
}

void PositionReader::ReadDirectory() {
  if (!blocks_.empty() || index_.Header().words == 0) return;
  const IndexHeader& header = index_.Header();
  const Section& directory = *header.Find(SectionKind::kPositionDirectory);
  const Section& blocks = *header.Find(SectionKind::kPositionBlocks);
  const Section& sets = *header.Find(SectionKind::kPositionSets);
  const std::string bytes = index_.ReadBytes(directory.offset, directory.size);
  ByteReader in(Payload(bytes, "the position directory"));
  const std::size_t count = BlockCount(header.words, header.wordsPerBlock);
  if (count > bytes.size()) index_.Damaged("the position directory does not match its blocks");
  std::uint64_t offset = blocks.offset;
  std::uint64_t setsOffset = sets.offset;
  for (std::size_t i = 0; i < count && !in.Failed(); ++i) {
    const std::uint32_t size = in.Varint();
    const std::uint32_t setsSize = in.Varint();
    blocks_.push_back({offset, size, setsOffset, setsSize});
    offset += size;
    setsOffset += setsSize;
  }
  if (in.Failed() || !in.AtEnd() || offset != blocks.offset + blocks.size ||
      setsOffset != sets.offset + sets.size) {
    blocks_.clear();
    index_.Damaged("the position directory does not match its blocks");
  }
}

const std::vector<PositionReader::Entry>& PositionReader::Block(std::int32_t number) {
  if (number == blockNumber_) return entries_;
  const BlockPlace& place = blocks_[static_cast<std::size_t>(number)];
  const std::string bytes = index_.ReadBytes(place.offset, place.size);
  const std::string what = "position block " + std::to_string(number);
  ByteReader in(Payload(bytes, what));
  const IndexHeader& header = index_.Header();
  const std::size_t first = static_cast<std::size_t>(number) * header.wordsPerBlock;
  const std::size_t words =
      std::min<std::size_t>(header.wordsPerBlock, static_cast<std::size_t>(header.words) - first);
  blockNumber_ = -1;
  entries_.clear();
  std::uint64_t offset = place.setsOffset;
  for (std::size_t i = 0; i < words && !in.Failed(); ++i) {
    Entry entry{};
    entry.occurrences = in.Varint();
    entry.size = in.Varint();
    entry.checksum = in.Fixed32();
    entry.offset = offset;
    offset += entry.size;
    entries_.push_back(entry);
  }
  if (in.Failed() || !in.AtEnd() || offset != place.setsOffset + place.setsSize)
    index_.Damaged(what + " does not match its sets");
  blockNumber_ = number;
  return entries_;
}

PositionReader::Form PositionReader::ReadForm(std::int32_t word) {
  ReadDirectory();
  const auto perBlock = static_cast<std::int32_t>(index_.Header().wordsPerBlock);
  Form form{Block(word / perBlock)[static_cast<std::size_t>(word % perBlock)], {}, {}};
  form.bytes = index_.ReadBytes(form.entry.offset, form.entry.size);
  form.what = "the positions of the word '" + Utf8FromCp1252(index_.Word(word).word) + "'";
  if (index_.Options().verifyChecksums && Crc32(form.bytes) != form.entry.checksum)
    index_.Damaged(form.what + " do not match their checksum");
  return form;
}

std::uint32_t PositionReader::Load(std::int32_t word, zel::TDynamicBitset& set) {
  set.reset();
  const std::int32_t limit = Starts().Positions();
  const Form form = ReadForm(word);
  MemoryBuffer buffer(form.bytes);
  zel::TBinaryInStream in(&buffer);
  // Bounded by the number of words, the set's window is never larger than
  // the collection, whatever its stored form claims.
  set.load(in, limit);
  const bool loaded = form.entry.size > 0 && !in.fail() && buffer.Consumed() == form.entry.size &&
                      !set.lowervalue() && !set.uppervalue() &&
                      set.count() == form.entry.occurrences && set.nextbitset(limit) == -1;
  if (!loaded) {
    set.reset();
    index_.Damaged(form.what + " are not the positions they should be");
  }
  return form.entry.size;
}

std::int64_t PositionReader::Check(std::int32_t word) {
  const std::int32_t limit = Starts().Positions();
  const Form form = ReadForm(word);
  MemoryBuffer buffer(form.bytes);
  zel::TBinaryInStream in(&buffer);
  std::int64_t count = 0;
  bool inside = true;
  {
    zel::TStoredPositions positions(in);
    inside = !positions.lowervalue() && !positions.uppervalue() &&
             std::uint64_t{positions.lowerlimit()} + positions.windowsize() <=
                 (static_cast<std::uint64_t>(limit) + 31) / 32;
    for (auto it = positions.begin(); inside && it != positions.end(); ++it, ++count)
      inside = *it < limit;
  }
  if (form.entry.size == 0 || !inside || in.fail() || buffer.Consumed() != form.entry.size ||
      count != form.entry.occurrences)
    index_.Damaged(form.what + " are not the positions they should be");
  return count;
}

}  // namespace zelidx
