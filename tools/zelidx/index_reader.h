// SPDX-License-Identifier: MIT
// Reading a zelidx index file (the layout is in index_format.h).
//
// Opening reads the header only; the directories, blocks and sets are read
// when something needs them, each with one pread (file blocks 64 KiB at a
// time), and the blocks read are kept (the file blocks all, as read and
// checked, the names of one of them decoded; the vocabulary blocks the last
// few, decoded), so that a query reads the header, two directories and the
// few blocks and sets its words and documents lie in, and a reader asked
// again reads little more.
//
// Everything is checked before it is used: opening checks the magic, the
// version, the header's checksum, the section table and the file's size;
// each directory, block and group of sets is checked against its checksum
// once, when it is read, and against the counts and sizes around it; each
// set is loaded with the document count as its limit and checked against
// its document count. So a set's window is bounded by the number of
// documents as soon as its stored form begins, before anything of it is
// allocated or walked, and costs at most time and memory in proportion to
// the documents however it was crafted. A failed check throws IndexError, which says how the
// index is unusable.
//
//     zelidx::IndexReader index("notes.zelidx");
//     if (std::optional<std::int32_t> word = index.FindWord("CAFE")) {
//       zel::TDynamicBitset documents;
//       index.LoadSet(index.Word(*word), documents);
//       for (auto d = documents.nextbitset(0); d != -1; d = documents.nextbitset(d + 1))
//         std::puts(index.DocumentName(d).c_str());
//     }
#ifndef ZELIDX_INDEX_READER_H
#define ZELIDX_INDEX_READER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelidx/index_format.h"
#include "zelutils/dynbset.h"

namespace zelidx {

class PositionReader;

// One entry of the vocabulary.
struct WordEntry {
  std::string word;  // folded
  std::int32_t documentCount = 0;
  std::int32_t index = 0;       // in the vocabulary
  std::uint32_t setOffset = 0;  // in the sets of its vocabulary block
  std::uint32_t setSize = 0;
};

struct ReaderOptions {
  // Whether blocks and sets are checked against their checksums. Only a
  // fuzzer turns this off, so that its changes reach the checks behind.
  bool verifyChecksums = true;
  // How many frames of word positions the reader keeps expanded (1 at
  // least). A reader that answers many queries, as a server's would, reads
  // a frame once when it keeps more; for one query the one it reads last is
  // enough, and a process of one query is faster without the memory.
  std::size_t keptFrames = 1;
  // How many file blocks the reader keeps the names of, decoded (1 at
  // least): a reader that lists documents for many queries decodes a
  // block's names once when it keeps as many as there are blocks.
  std::size_t keptNameBlocks = 1;
};

class IndexReader {
 public:
  // Opens the index at path and checks its header; throws IndexError.
  explicit IndexReader(const std::string& path, ReaderOptions options = {});
  ~IndexReader();
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  const IndexHeader& Header() const { return header_; }

  // The vocabulary entry with the given index, 0 to Header().words - 1.
  WordEntry Word(std::int32_t index);

  // The index of the entry for word (folded), or nothing.
  std::optional<std::int32_t> FindWord(std::string_view word);

  // The half-open range of the entries whose words begin with prefix.
  std::pair<std::int32_t, std::int32_t> FindPrefix(std::string_view prefix);

  // Replaces set with the documents of entry; throws IndexError, naming the
  // word, when the set is damaged.
  void LoadSet(const WordEntry& entry, zel::TDynamicBitset& set);

  // Whether the set of entry is stored in the compressed form.
  bool IsStoredCompressed(const WordEntry& entry);

  // The name of a document, 0 to Header().documents - 1: its file, and
  // ":line" for a document that is a line.
  std::string DocumentName(std::int32_t document);
  // Appends the name of a document to out; for listing many.
  void AppendDocumentName(std::int32_t document, std::string& out);

  // Throws the IndexError that says the index is damaged, with what tells
  // how; for damage that a caller finds, such as words out of order.
  [[noreturn]] void Damaged(const std::string& what) const;

  // Where a document comes from: its file and, for a line, its line.
  struct DocumentPlace {
    std::int32_t file = 0;  // counting from 0 in file order
    std::string path;       // as stored
    std::int32_t line = 0;  // from 1, or 0 when the document is the whole file
  };
  DocumentPlace Place(std::int32_t document);

  // The bytes [offset, offset + size) of the file, fewer when it ends
  // before; throws IndexError when it cannot be read.
  std::string ReadBytes(std::uint64_t offset, std::uint64_t size);
  // The same into bytes, whose room is used again.
  void ReadBytes(std::uint64_t offset, std::uint64_t size, std::string& bytes);

  const ReaderOptions& Options() const { return options_; }

  // The reader of the index's word positions (position_sections.h), made
  // when first asked for and kept with what it has read, as the blocks are;
  // throws IndexError as its constructor does.
  PositionReader& Positions();

 private:
  // Where a block lies and what the directory says of it.
  struct BlockPlace {
    std::uint64_t offset = 0;  // in the file
    std::uint32_t size = 0;
    std::uint32_t keyStart = 0;       // of the first word in directoryKeys_
    std::uint32_t keyLength = 0;      // (vocabulary blocks only)
    std::uint64_t setsOffset = 0;     // in the file (vocabulary blocks only)
    std::uint32_t setsSize = 0;       // as stored (vocabulary blocks only)
    std::uint32_t expandedSize = 0;   // (vocabulary blocks only)
    std::uint32_t firstDocument = 0;  // (file blocks only)
    std::uint32_t documents = 0;      // (file blocks only)
  };
  struct VocabularyBlock {
    std::int32_t number = -1;
    std::vector<WordRecord> words;
    std::vector<std::uint32_t> setOffsets;  // in the block's sets
    std::uint32_t setsChecksum = 0;         // of the sets as stored
    std::uint64_t setsSize = 0;             // expanded
    std::string sets;                       // read when a set is first loaded
    bool setsRead = false;
  };
  // A file block, checked: its records (in fileChunks_), and for an index
  // of lines the first document of each file.
  struct FileBlock {
    std::int32_t number = -1;
    std::string_view records;
    std::vector<std::uint32_t> firstDocuments;
  };
  void ReadHeader(std::uint64_t actualSize);
  void CheckSections(std::uint64_t actualSize);
  std::string_view Checked(std::string_view bytes, const std::string& what) const;
  const Section& SectionOf(SectionKind kind) const;
  // Reads the directory of the given kind into places, with readEntry
  // reading each of its entries; throws IndexError, naming it by what, when
  // it is damaged or when sumsMatch, called at the end, says its entries do
  // not add up.
  template <class ReadEntry>
  void ReadDirectory(SectionKind kind, const std::string& what, std::size_t entries,
                     std::vector<BlockPlace>& places, ReadEntry&& readEntry,
                     const std::function<bool()>& sumsMatch);
  void ReadVocabularyDirectory();
  void ReadFileDirectory();
  VocabularyBlock& VocabularyBlockAt(std::int32_t number);
  const FileBlock& FileBlockAt(std::int32_t number);
  // The bytes of the file block at place, from the chunk that holds them.
  std::string_view FileBlockBytes(const BlockPlace& place);
  // Decodes the names of file block number, whose records block holds,
  // into its slot of keptNames_, checking every record against the
  // directory.
  void DecodeFileBlock(std::int32_t number, FileBlock& block);
  // The number of the file block of document and the index of its file in
  // the block, which is read and checked.
  std::pair<std::int32_t, std::size_t> FileOf(std::int32_t document);
  // The name of a file of a block that FileBlockAt has checked; valid until
  // the names of another block take its slot.
  std::string_view FileName(std::int32_t number, std::size_t file);
  std::string_view DirectoryKey(const BlockPlace& place) const;
  // The stored form of the set of entry, read and checked with the sets of
  // its block.
  std::string_view SetBytes(const WordEntry& entry);
  // The first index whose word satisfies holds, which is false for a
  // leading part of the vocabulary and true for the rest; or the number of
  // words.
  std::int32_t FirstWordWhere(const std::function<bool(const char*)>& holds);

  std::string path_;
  ReaderOptions options_;
  int fd_ = -1;
  IndexHeader header_;
  bool vocabularyDirectoryRead_ = false;
  std::vector<BlockPlace> vocabularyBlocks_;
  std::string directoryKeys_;
  bool fileDirectoryRead_ = false;
  std::vector<BlockPlace> fileBlocks_;
  // The vocabulary blocks last read, block n in slot n % 16, so that the
  // words of a query and their sets are read once while the reader lives.
  std::vector<VocabularyBlock> vocabularyCache_ = std::vector<VocabularyBlock>(16);
  // Every file block read so far, by number: each is read and checked once.
  std::vector<FileBlock> fileCache_;
  // The bytes of the file blocks read so far, by where each read began in
  // the file; chunks do not move, and do not overlap but for a block cut
  // at the end of one.
  std::map<std::uint64_t, std::string> fileChunks_;
  // The names of the file blocks decoded last, block n in slot n % the
  // slots, as many as the options say: a listing in document order decodes
  // each block once, and a reader that keeps every block, once while it
  // lives. A slot holds its block's names one after the other, and where
  // each ends.
  struct KeptNames {
    std::int32_t block = -1;
    std::string names;
    std::vector<std::uint32_t> ends;
  };
  std::vector<KeptNames> keptNames_;
  std::unique_ptr<PositionReader> positions_;
};

}  // namespace zelidx

#endif  // ZELIDX_INDEX_READER_H
