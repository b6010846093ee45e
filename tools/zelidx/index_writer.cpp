// SPDX-License-Identifier: MIT
// The index writer: the whole file is laid out in memory, section by
// section, and then written in one go. The sets are compressed first, since
// the vocabulary blocks before them record their sizes and checksums.
#include "zelidx/index_writer.h"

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

// Lays out records in blocks of perBlock: each block is its records,
// front-coded within the block, and what addTrailer appends, compressed
// when storage says so, then the block's checksum. The blocks are made on
// jobs threads, each on its own, so makeRecord and addTrailer may be called
// at once for different blocks. Returns the blocks and the directory, whose
// entries directoryEntry makes, block after block, from the block number,
// the first record of the block, and the block's size as stored and as
// expanded.
template <class Record, class MakeRecord, class AddTrailer, class DirectoryEntry>
std::pair<std::string, std::string> Blocks(std::size_t count, std::size_t perBlock, Storage storage,
                                           unsigned jobs, MakeRecord&& makeRecord,
                                           AddTrailer&& addTrailer,
                                           DirectoryEntry&& directoryEntry) {
  struct Block {
    std::string stored;  // as written, its checksum included
    std::uint32_t expanded;
  };
  std::vector<Block> laidOut((count + perBlock - 1) / perBlock);
  ParallelFor(laidOut.size(), jobs, [&](std::size_t block) {
    ByteWriter content;
    std::string previousKey;
    const std::size_t first = block * perBlock;
    for (std::size_t i = first; i < std::min(count, first + perBlock); ++i) {
      const Record record = makeRecord(i);
      content.Record(record, previousKey);
      if constexpr (kHasKey<Record>) previousKey = record.key;
    }
    addTrailer(block, content);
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
  auto [blocks, directory] = Blocks<FileRecord>(
      collection.files.size(), perBlock, Storage::kPlain, jobs,
      [&](std::size_t i) {
        return FileRecord{collection.files[i], documentCounts[i]};
      },
      [](std::size_t, ByteWriter&) {},
      [&](std::size_t, std::size_t first, std::uint32_t size, std::uint32_t) {
        std::uint32_t documents = 0;
        for (std::size_t i = first; i < std::min(documentCounts.size(), first + perBlock); ++i)
          documents += documentCounts[i];
        return FileBlockRecord{size, documents};
      });
  return {{SectionKind::kFileDirectory, std::move(directory)},
          {SectionKind::kFileBlocks, std::move(blocks)}};
}

std::vector<SectionBytes> VocabularySections(const Collection& collection, const StoredSets& sets,
                                             const WriteOptions& options) {
  const std::uint32_t perBlock = options.wordsPerBlock;
  const auto setStart = [&](std::size_t word) { return word == 0 ? 0 : sets.ends[word - 1]; };
  // The sets of the words of each block, compressed as one group, which
  // the block's trailer checks; made with the block.
  std::vector<std::string> blockSets((collection.words.size() + perBlock - 1) / perBlock);
  auto [blocks, directory] = Blocks<WordRecord>(
      collection.words.size(), perBlock, Storage::kCompressed, options.jobs,
      [&](std::size_t i) {
        return WordRecord{collection.words[i].word,
                          static_cast<std::uint32_t>(collection.words[i].documents.size()),
                          static_cast<std::uint32_t>(sets.ends[i] - setStart(i))};
      },
      [&](std::size_t block, ByteWriter& out) {
        const std::size_t first = block * perBlock;
        const std::size_t last = std::min(collection.words.size(), first + perBlock);
        blockSets[block] = Deflate(
            std::string_view(sets.bytes).substr(setStart(first), setStart(last) - setStart(first)));
        out.Fixed32(Crc32(blockSets[block]));
      },
      [&](std::size_t block, std::size_t first, std::uint32_t size, std::uint32_t expanded) {
        return VocabularyBlockRecord{collection.words[first].word, size, expanded,
                                     static_cast<std::uint32_t>(blockSets[block].size())};
      });
  std::string setBytes;
  for (const std::string& group : blockSets) setBytes += group;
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

}  // namespace

StoredSets StoreSets(const Collection& collection, unsigned jobs) {
  // Pieces of consecutive words, each stored on its own and then joined.
  constexpr std::size_t kWordsPerPiece = 4096;
  std::vector<StoredSets> pieces((collection.words.size() + kWordsPerPiece - 1) / kWordsPerPiece);
  ParallelFor(pieces.size(), jobs, [&](std::size_t piece) {
    std::stringbuf buffer(std::ios::out | std::ios::binary);
    zel::TBinaryOutStream out(&buffer);
    const std::size_t first = piece * kWordsPerPiece;
    const std::size_t last = std::min(collection.words.size(), first + kWordsPerPiece);
    for (std::size_t i = first; i < last; ++i) {
      zel::TDynamicBitset set;
      set.add_sorted(collection.words[i].documents);
      set.savecompressed(out);
      pieces[piece].ends.push_back(static_cast<std::size_t>(out.tellp()));
    }
    pieces[piece].bytes = std::move(buffer).str();
  });
  StoredSets stored;
  stored.ends.reserve(collection.words.size());
  for (const StoredSets& piece : pieces) {
    for (std::size_t end : piece.ends) stored.ends.push_back(stored.bytes.size() + end);
    stored.bytes += piece.bytes;
  }
  return stored;
}

std::string EncodeIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const WriteOptions& options) {
  std::vector<SectionBytes> sections =
      FileSections(collection, options.filesPerBlock, options.jobs);
  for (SectionBytes& section : VocabularySections(collection, sets, options))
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

std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path, const WriteOptions& options) {
  return WriteIndex(collection, StoreSets(collection, options.jobs), text, path, options);
}

std::int64_t WriteIndex(const Collection& collection, const StoredSets& sets,
                        const TextDescription& text, const std::string& path,
                        const WriteOptions& options) {
  const std::string bytes = EncodeIndex(collection, sets, text, options);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size > kMaxIndexSize) throw OutputError(path, "the index would exceed 2 GiB");

  PendingFile pending(path);
  if (pending.Output().sputn(bytes.data(), size) != size)
    throw OutputError(path, pending.Failure());
  pending.Commit();
  return size;
}

}  // namespace zelidx
