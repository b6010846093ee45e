// SPDX-License-Identifier: MIT
// The index writer: the whole file is laid out in memory, section by
// section, and then written in one go. The sets of each vocabulary block
// are stored and compressed with the block, which records their sizes and
// checksum.
#include "zelidx/index_writer.h"

#include <functional>
#include <sstream>
#include <vector>

#include "zelidx/index_format.h"
#include "zelidx/optional_sections.h"
#include "zelidx/parallel_for.h"
#include "zelidx/pending_file.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace zelidx {
namespace {

// Whether the blocks of a section are stored compressed.
enum class Storage { kPlain, kCompressed };

// Appends the records first to last that makeRecord makes, each
// front-coded against the one before it.
template <class Record, class MakeRecord>
void WriteRecords(ByteWriter& content, std::size_t first, std::size_t last,
                  MakeRecord&& makeRecord) {
  std::string previousKey;
  for (std::size_t i = first; i < last; ++i) {
    const Record record = makeRecord(i);
    content.Record(record, previousKey);
    if constexpr (kHasKey<Record>) previousKey = record.key;
  }
}

// Lays out count records in blocks of perBlock: writeBlock writes the
// content of each block (its number, its first record and the record after
// its last), which is compressed when storage says so and followed by its
// checksum. The blocks are made on jobs threads, each on its own, so
// writeBlock may be called at once for different blocks. Returns the blocks
// and the directory, whose entries directoryEntry makes, block after block,
// from the block number, the first record of the block, and the block's
// size as stored and as expanded.
template <class WriteBlock, class DirectoryEntry>
std::pair<std::string, std::string> Blocks(std::size_t count, std::size_t perBlock, Storage storage,
                                           unsigned jobs, WriteBlock&& writeBlock,
                                           DirectoryEntry&& directoryEntry) {
  struct Block {
    std::string stored;  // as written, its checksum included
    std::uint32_t expanded;
  };
  std::vector<Block> laidOut((count + perBlock - 1) / perBlock);
  ParallelFor(laidOut.size(), jobs, [&](std::size_t block) {
    ByteWriter content;
    const std::size_t first = block * perBlock;
    writeBlock(block, first, std::min(count, first + perBlock), content);
    ByteWriter stored;
    stored.Bytes(storage == Storage::kCompressed ? Deflate(content.Bytes()) : content.Bytes());
    stored.Checksum(0);
    laidOut[block] = {std::move(stored.Bytes()), static_cast<std::uint32_t>(content.Size())};
  });
  ByteWriter blocks;
  ByteWriter directory;
  std::string previousDirectoryKey;
  for (std::size_t block = 0; block < laidOut.size(); ++block) {
    blocks.Bytes(laidOut[block].stored);
    const auto entry = directoryEntry(block, block * perBlock,
                                      static_cast<std::uint32_t>(laidOut[block].stored.size()),
                                      laidOut[block].expanded);
    directory.Record(entry, previousDirectoryKey);
    if constexpr (kHasKey<decltype(entry)>) previousDirectoryKey = entry.key;
  }
  directory.Checksum(0);
  return {std::move(blocks.Bytes()), std::move(directory.Bytes())};
}

std::vector<SectionBytes> FileSections(const Collection& collection, std::uint32_t perBlock,
                                       unsigned jobs) {
  std::vector<std::uint32_t> documentCounts(collection.files.size());
  for (const DocumentSource& document : collection.documents)
    ++documentCounts[static_cast<std::size_t>(document.file)];
  auto [blocks, directory] = Blocks(
      collection.files.size(), perBlock, Storage::kPlain, jobs,
      [&](std::size_t, std::size_t first, std::size_t last, ByteWriter& content) {
        WriteRecords<FileRecord>(content, first, last, [&](std::size_t i) {
          return FileRecord{collection.files[i], documentCounts[i]};
        });
      },
      [&](std::size_t, std::size_t first, std::uint32_t size, std::uint32_t) {
        std::uint32_t documents = 0;
        for (std::size_t i = first; i < std::min(documentCounts.size(), first + perBlock); ++i)
          documents += documentCounts[i];
        return FileBlockRecord{size, documents};
      });
  return {{SectionKind::kFileDirectory, std::move(directory)},
          {SectionKind::kFileBlocks, std::move(blocks)}};
}

// The stored forms of the sets of the words first to last, one after the
// other.
using BlockSets = std::function<StoredSets(std::size_t first, std::size_t last)>;

std::vector<SectionBytes> VocabularySections(const Collection& collection,
                                             const BlockSets& blockSets,
                                             const WriteOptions& options) {
  const std::uint32_t perBlock = options.wordsPerBlock;
  // The sets of the words of each block, compressed as one group, which
  // the block's trailer checks.
  std::vector<std::string> groups((collection.words.size() + perBlock - 1) / perBlock);
  auto [blocks, directory] = Blocks(
      collection.words.size(), perBlock, Storage::kCompressed, options.jobs,
      [&](std::size_t block, std::size_t first, std::size_t last, ByteWriter& content) {
        const StoredSets sets = blockSets(first, last);
        WriteRecords<WordRecord>(content, first, last, [&](std::size_t i) {
          const std::size_t end = sets.ends[i - first];
          const std::size_t start = i == first ? 0 : sets.ends[i - first - 1];
          return WordRecord{collection.words[i].word,
                            static_cast<std::uint32_t>(collection.words[i].documents.size()),
                            static_cast<std::uint32_t>(end - start)};
        });
        groups[block] = Deflate(sets.bytes);
        content.Fixed32(Crc32(groups[block]));
      },
      [&](std::size_t block, std::size_t first, std::uint32_t size, std::uint32_t expanded) {
        return VocabularyBlockRecord{collection.words[first].word, size, expanded,
                                     static_cast<std::uint32_t>(groups[block].size())};
      });
  std::string setBytes;
  for (const std::string& group : groups) setBytes += group;
  return {{SectionKind::kVocabularyDirectory, std::move(directory)},
          {SectionKind::kVocabularyBlocks, std::move(blocks)},
          {SectionKind::kSets, std::move(setBytes)}};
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

// The stored forms of the sets of documents of the words first to last.
StoredSets StoreSets(const Collection& collection, std::size_t first, std::size_t last) {
  std::stringbuf buffer(std::ios::out | std::ios::binary);
  zel::TBinaryOutStream out(&buffer);
  StoredSets stored;
  stored.ends.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    zel::TDynamicBitset set;
    set.add_sorted(collection.words[i].documents);
    set.savecompressed(out);
    stored.ends.push_back(static_cast<std::size_t>(out.tellp()));
  }
  stored.bytes = std::move(buffer).str();
  return stored;
}

std::string EncodeIndex(const Collection& collection, const BlockSets& blockSets,
                        const TextDescription& text, const WriteOptions& options) {
  std::vector<SectionBytes> sections =
      FileSections(collection, options.filesPerBlock, options.jobs);
  for (SectionBytes& section : VocabularySections(collection, blockSets, options))
    sections.push_back(std::move(section));
  for (SectionBytes& section :
       OptionalSections(collection, options.wordsPerBlock, options.pieces, options.jobs))
    sections.push_back(std::move(section));

  IndexHeader header;
  header.flags = IndexFlags(text.perLine, text.encoding);
  header.documents = static_cast<std::int32_t>(collection.documents.size());
  header.files = static_cast<std::int32_t>(collection.files.size());
  header.words = static_cast<std::int32_t>(collection.words.size());
  header.postings = static_cast<std::int32_t>(collection.postings);
  header.textBytes = text.textBytes;
  header.wordsPerBlock = options.wordsPerBlock;
  header.filesPerBlock = options.filesPerBlock;
  header.sections.resize(sections.size());
  std::uint64_t offset = header.Size();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    header.sections[i] = {static_cast<std::uint32_t>(sections[i].kind),
                          sections[i].required ? kSectionRequired : 0, offset,
                          sections[i].bytes.size()};
    offset += sections[i].bytes.size();
  }
  std::string bytes = Header(header);
  bytes.reserve(offset);
  for (const SectionBytes& section : sections) bytes += section.bytes;
  return bytes;
}

// Writes bytes, an index, to path and returns their number.
std::int64_t WriteBytes(const std::string& bytes, const std::string& path) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size > kMaxIndexSize) throw OutputError(path, "the index would exceed 2 GiB");
  PendingFile pending(path);
  if (pending.Output().sputn(bytes.data(), size) != size)
    throw OutputError(path, pending.Failure());
  pending.Commit();
  return size;
}

}  // namespace

std::string EncodeIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const WriteOptions& options) {
  return EncodeIndex(
      collection,
      [&](std::size_t first, std::size_t last) {
        StoredSets block;
        const std::size_t start = first == 0 ? 0 : sets.ends[first - 1];
        block.bytes = sets.bytes.substr(start, (last == 0 ? 0 : sets.ends[last - 1]) - start);
        for (std::size_t i = first; i < last; ++i) block.ends.push_back(sets.ends[i] - start);
        return block;
      },
      text, options);
}

std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path, const WriteOptions& options) {
  return WriteBytes(
      EncodeIndex(
          collection,
          [&](std::size_t first, std::size_t last) { return StoreSets(collection, first, last); },
          text, options),
      path);
}

std::int64_t WriteIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const std::string& path,
                        const WriteOptions& options) {
  return WriteBytes(EncodeIndex(collection, sets, text, options), path);
}

}  // namespace zelidx
