// SPDX-License-Identifier: MIT
// The index writer: the whole file is laid out in memory, section by
// section, and then written in one go. The sets are compressed first, since
// the vocabulary blocks before them record their sizes and checksums.
#include "zelidx/index_writer.h"

#include <sstream>
#include <vector>

#include "zelidx/index_format.h"
#include "zelidx/pending_file.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace zelidx {
namespace {

// A section of the file being laid out: its kind and its bytes.
struct SectionBytes {
  SectionKind kind;
  std::string bytes;
};

// Lays out records in blocks of perBlock: each block is its records,
// front-coded within the block, what addTrailer appends, and the block's
// checksum. Returns the blocks and the directory, whose entries
// directoryEntry makes from the block number, the first record of the
// block, and the block's size.
template <class Record, class MakeRecord, class AddTrailer, class DirectoryEntry>
std::pair<std::string, std::string> Blocks(std::size_t count, std::size_t perBlock,
                                           MakeRecord&& makeRecord, AddTrailer&& addTrailer,
                                           DirectoryEntry&& directoryEntry) {
  ByteWriter blocks;
  ByteWriter directory;
  std::string previousDirectoryKey;
  for (std::size_t first = 0, block = 0; first < count; first += perBlock, ++block) {
    const std::size_t start = blocks.Size();
    std::string previousKey;
    for (std::size_t i = first; i < std::min(count, first + perBlock); ++i) {
      const Record record = makeRecord(i);
      blocks.Record(record, previousKey);
      if constexpr (kHasKey<Record>) previousKey = record.key;
    }
    addTrailer(block, blocks);
    blocks.Checksum(start);
    const auto entry =
        directoryEntry(block, first, static_cast<std::uint32_t>(blocks.Size() - start));
    directory.Record(entry, previousDirectoryKey);
    if constexpr (kHasKey<decltype(entry)>) previousDirectoryKey = entry.key;
  }
  directory.Checksum(0);
  return {std::move(blocks.Bytes()), std::move(directory.Bytes())};
}

std::vector<SectionBytes> FileSections(const Collection& collection, std::uint32_t perBlock) {
  std::vector<std::uint32_t> documentCounts(collection.files.size());
  for (const DocumentSource& document : collection.documents)
    ++documentCounts[static_cast<std::size_t>(document.file)];
  auto [blocks, directory] = Blocks<FileRecord>(
      collection.files.size(), perBlock,
      [&](std::size_t i) {
        return FileRecord{collection.files[i], documentCounts[i]};
      },
      [](std::size_t, ByteWriter&) {},
      [&](std::size_t, std::size_t first, std::uint32_t size) {
        std::uint32_t documents = 0;
        for (std::size_t i = first; i < std::min(documentCounts.size(), first + perBlock); ++i)
          documents += documentCounts[i];
        return FileBlockRecord{size, documents};
      });
  return {{SectionKind::kFileDirectory, std::move(directory)},
          {SectionKind::kFileBlocks, std::move(blocks)}};
}

std::vector<SectionBytes> VocabularySections(const Collection& collection,
                                             const StoredSets& compressed, std::uint32_t perBlock) {
  const auto setStart = [&](std::size_t word) { return word == 0 ? 0 : compressed.ends[word - 1]; };
  // The sets of the words of a block.
  const auto blockSets = [&](std::size_t block) {
    const std::size_t first = block * perBlock;
    const std::size_t last = std::min(collection.words.size(), first + perBlock);
    return std::string_view(compressed.bytes)
        .substr(setStart(first), setStart(last) - setStart(first));
  };
  auto [blocks, directory] = Blocks<WordRecord>(
      collection.words.size(), perBlock,
      [&](std::size_t i) {
        return WordRecord{collection.words[i].word,
                          static_cast<std::uint32_t>(collection.words[i].documents.size()),
                          static_cast<std::uint32_t>(compressed.ends[i] - setStart(i))};
      },
      [&](std::size_t block, ByteWriter& out) { out.Fixed32(Crc32(blockSets(block))); },
      [&](std::size_t block, std::size_t first, std::uint32_t size) {
        return VocabularyBlockRecord{collection.words[first].word, size,
                                     static_cast<std::uint32_t>(blockSets(block).size())};
      });
  return {{SectionKind::kVocabularyDirectory, std::move(directory)},
          {SectionKind::kVocabularyBlocks, std::move(blocks)},
          {SectionKind::kSets, compressed.bytes}};
}

std::string Header(IndexHeader& header) {
  ByteWriter out;
  out.Bytes(kIndexMagic);
  ForEachHeaderField(header, [&](auto field) {
    if constexpr (sizeof field == 8)
      out.Fixed64(static_cast<std::uint64_t>(field));
    else
      out.Fixed32(static_cast<std::uint32_t>(field));
  });
  out.Fixed32(static_cast<std::uint32_t>(header.sections.size()));
  for (const Section& section : header.sections)
    ForEachSectionField(section, [&](auto field) {
      if constexpr (sizeof field == 8)
        out.Fixed64(field);
      else
        out.Fixed32(field);
    });
  out.Checksum(0);
  return std::move(out.Bytes());
}

}  // namespace

StoredSets StoreSets(const Collection& collection) {
  std::stringbuf buffer(std::ios::out | std::ios::binary);
  zel::TBinaryOutStream out(&buffer);
  StoredSets stored;
  stored.ends.reserve(collection.words.size());
  for (const WordPostings& word : collection.words) {
    zel::TDynamicBitset set;
    for (std::int32_t document : word.documents) set.set(document, true);
    set.savecompressed(out);
    stored.ends.push_back(static_cast<std::size_t>(out.tellp()));
  }
  stored.bytes = std::move(buffer).str();
  return stored;
}

std::string EncodeIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const BlockSizes& sizes) {
  std::vector<SectionBytes> sections = FileSections(collection, sizes.files);
  for (SectionBytes& section : VocabularySections(collection, sets, sizes.words))
    sections.push_back(std::move(section));

  IndexHeader header;
  header.flags = IndexFlags(text.perLine, text.encoding);
  header.documents = static_cast<std::int32_t>(collection.documents.size());
  header.files = static_cast<std::int32_t>(collection.files.size());
  header.words = static_cast<std::int32_t>(collection.words.size());
  header.postings = static_cast<std::int32_t>(collection.postings);
  header.textBytes = text.textBytes;
  header.wordsPerBlock = sizes.words;
  header.filesPerBlock = sizes.files;
  header.sections.resize(sections.size());
  std::uint64_t offset = header.Size();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    header.sections[i] = {static_cast<std::uint32_t>(sections[i].kind), kSectionRequired, offset,
                          sections[i].bytes.size()};
    offset += sections[i].bytes.size();
  }
  std::string bytes = Header(header);
  bytes.reserve(offset);
  for (const SectionBytes& section : sections) bytes += section.bytes;
  return bytes;
}

std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path, const BlockSizes& sizes) {
  return WriteIndex(collection, StoreSets(collection), text, path, sizes);
}

std::int64_t WriteIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const std::string& path,
                        const BlockSizes& sizes) {
  const std::string bytes = EncodeIndex(collection, sets, text, sizes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size > kMaxIndexSize) throw OutputError(path, "the index would exceed 2 GiB");

  PendingFile pending(path);
  if (pending.Output().sputn(bytes.data(), size) != size)
    throw OutputError(path, pending.Failure());
  pending.Commit();
  return size;
}

}  // namespace zelidx
