// Reading a zelidx index file (the layout is in index_format.h).
//
// The file is read only through the library's block cache: a cdfilebuf
// under a TBinaryInStream, which seeks to each record, string or set it
// needs, so that a query reads a few blocks of a large index. The cache
// must be set up (CDCache::Init, see CacheSession) while a reader lives.
//
// Everything is checked before it is used: opening checks the magic, the
// version, the header's checksum and the file's size, and the bounds of
// every section; each record is checked against its checksum when it is
// read, and each set against its checksum, its document count and the
// number of documents. A set's window is bounded by the number of documents
// as soon as its stored form begins, before anything of it is allocated or
// walked, so a set costs at most time and memory in proportion to the
// documents however it was crafted. A failed check throws IndexError, which
// says how the index is unusable.
//
//     zelidx::CacheSession cache(4, 256);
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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelidx/index_format.h"
#include "zelutils/binstream.h"
#include "zelutils/cdaccess.h"
#include "zelutils/dynbset.h"

namespace zelidx {

// Sets up the shared block cache for its lifetime.
class CacheSession {
 public:
  // Sets up blocks blocks of blockKilobytes KB; throws std::runtime_error
  // when not even a reduced number of blocks can be allocated.
  CacheSession(unsigned blockKilobytes, unsigned blocks);
  ~CacheSession();
  CacheSession(const CacheSession&) = delete;
  CacheSession& operator=(const CacheSession&) = delete;
};

// One entry of the vocabulary.
struct WordEntry {
  std::string word;  // folded
  std::int32_t documentCount = 0;
  std::int32_t setOffset = 0;  // in the sets section
  std::int32_t setSize = 0;
  std::uint32_t setChecksum = 0;
};

struct ReaderOptions {
  // Whether records and sets are checked against their checksums. Only a
  // fuzzer turns this off, so that its changes reach the checks behind.
  bool verifyChecksums = true;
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

  // Throws the IndexError that says the index is damaged, with what tells
  // how; for damage that a caller finds, such as words out of order.
  [[noreturn]] void Damaged(const std::string& what) const;

 private:
  void SeekTo(std::int64_t offset);
  std::int32_t ReadCount(const char* what);
  std::uint32_t ReadChecksum(const char* what);
  std::string ReadString(std::int32_t pool, std::int32_t poolEnd, std::int32_t offset,
                         std::size_t maxLength, const char* what);
  void CheckHeader(std::int64_t actualSize);
  void Verify(std::uint32_t expected, std::uint32_t actual, const std::string& what) const;
  // The first index from low on whose word satisfies holds, which is false
  // for a leading part of the vocabulary and true for the rest; or the
  // number of words.
  std::int32_t FirstWordWhere(std::int32_t low, const std::function<bool(const char*)>& holds);

  std::string path_;
  ReaderOptions options_;
  zel::cdfilebuf file_;
  zel::TBinaryInStream in_;
  IndexHeader header_;
  std::vector<char> buffer_;  // for strings and set checks
};

}  // namespace zelidx

#endif  // ZELIDX_INDEX_READER_H
