// The index writer: the sets are compressed into memory first, since the
// vocabulary records before them hold their offsets, sizes and checksums;
// then the sections are written in file order and the header, written
// first as a placeholder, is written again with the offsets.
#include "zelidx/index_writer.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "zelidx/index_format.h"
#include "zelidx/pending_file.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace zelidx {
namespace {

void CheckSize(std::int64_t size, const std::string& path) {
  if (size > kMaxIndexSize) throw OutputError(path, "the index would exceed 2 GiB");
}

// The offsets of strings laid out one after the other in string form.
std::vector<std::int32_t> PoolOffsets(const std::vector<std::string_view>& strings,
                                      const std::string& path) {
  std::vector<std::int32_t> offsets;
  offsets.reserve(strings.size());
  std::int64_t next = 0;
  for (std::string_view s : strings) {
    offsets.push_back(static_cast<std::int32_t>(next));
    next += 4 + static_cast<std::int64_t>(s.size());
    CheckSize(next, path);
  }
  return offsets;
}

void WriteHeader(zel::TBinaryOutStream& out, const IndexHeader& header) {
  out.put(kIndexMagic.data(), kIndexMagic.size());
  ForEachHeaderField(header, [&](auto field) {
    if constexpr (sizeof field == 8)
      out << static_cast<long long>(field);
    else
      out << static_cast<long>(field);
  });
  out << static_cast<unsigned long>(HeaderChecksum(header));
}

// The position of out, as an offset of the index.
std::int32_t Offset(zel::TBinaryOutStream& out, const std::string& path) {
  const std::int64_t position = out.tellp();
  CheckSize(position, path);
  return static_cast<std::int32_t>(position);
}

}  // namespace

StoredSets StoreSets(const Collection& collection, const std::string& path) {
  std::stringbuf buffer(std::ios::out | std::ios::binary);
  zel::TBinaryOutStream out(&buffer);
  std::vector<std::int64_t> ends;
  ends.reserve(collection.words.size());
  for (const WordPostings& word : collection.words) {
    zel::TDynamicBitset set;
    for (std::int32_t document : word.documents) set.set(document, true);
    set.savecompressed(out);
    ends.push_back(out.tellp());
    CheckSize(ends.back(), path);
  }
  StoredSets compressed{std::move(buffer).str(), {}};
  compressed.sets.reserve(ends.size());
  std::int64_t start = 0;
  for (std::int64_t end : ends) {
    const std::string_view bytes =
        std::string_view(compressed.bytes)
            .substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    compressed.sets.push_back({static_cast<std::int32_t>(start),
                               static_cast<std::int32_t>(end - start),
                               Checksum().Add(bytes).Value()});
    start = end;
  }
  return compressed;
}

std::int64_t WriteIndex(const Collection& collection, const TextDescription& text,
                        const std::string& path) {
  return WriteIndex(collection, StoreSets(collection, path), text, path);
}

std::int64_t WriteIndex(const Collection& collection, const StoredSets& compressed,
                        const TextDescription& text, const std::string& path) {
  std::vector<std::string_view> names(collection.files.begin(), collection.files.end());
  std::vector<std::string_view> words;
  words.reserve(collection.words.size());
  for (const WordPostings& word : collection.words) words.push_back(word.word);
  const std::vector<std::int32_t> nameOffsets = PoolOffsets(names, path);
  const std::vector<std::int32_t> wordOffsets = PoolOffsets(words, path);

  PendingFile pending(path);
  std::filebuf file;
  if (file.open(pending.TemporaryPath(), std::ios::out | std::ios::binary | std::ios::trunc) ==
      nullptr)
    throw OutputError(path, "cannot open a temporary file beside it");
  zel::TBinaryOutStream out(&file);

  IndexHeader header;
  header.flags = IndexFlags(text.perLine, text.encoding);
  header.documents = static_cast<std::int32_t>(collection.documents.size());
  header.files = static_cast<std::int32_t>(collection.files.size());
  header.words = static_cast<std::int32_t>(collection.words.size());
  header.postings = static_cast<std::int32_t>(collection.postings);
  header.textBytes = text.textBytes;
  WriteHeader(out, header);

  header.documentTable = Offset(out, path);
  for (const DocumentSource& document : collection.documents) {
    const std::int32_t nameOffset = nameOffsets[static_cast<std::size_t>(document.file)];
    const std::string& name = collection.files[static_cast<std::size_t>(document.file)];
    out << static_cast<long>(nameOffset) << static_cast<long>(document.line)
        << static_cast<unsigned long>(
               Checksum().Add(nameOffset).Add(document.line).Add(name).Value());
  }
  header.namePool = Offset(out, path);
  for (const std::string& name : collection.files) out << name.c_str();

  header.vocabulary = Offset(out, path);
  for (std::size_t i = 0; i < collection.words.size(); ++i) {
    const auto documentCount = static_cast<std::int32_t>(collection.words[i].documents.size());
    const StoredSet& set = compressed.sets[i];
    const auto setChecksum = static_cast<std::int32_t>(set.checksum);
    out << static_cast<long>(wordOffsets[i]) << static_cast<long>(documentCount)
        << static_cast<long>(set.offset) << static_cast<long>(set.size)
        << static_cast<unsigned long>(set.checksum)
        << static_cast<unsigned long>(Checksum()
                                          .Add(wordOffsets[i])
                                          .Add(documentCount)
                                          .Add(set.offset)
                                          .Add(set.size)
                                          .Add(setChecksum)
                                          .Add(collection.words[i].word)
                                          .Value());
  }
  header.wordPool = Offset(out, path);
  for (const WordPostings& word : collection.words) out << word.word.c_str();

  header.sets = Offset(out, path);
  CheckSize(header.sets + static_cast<std::int64_t>(compressed.bytes.size()), path);
  out.put(compressed.bytes.data(), compressed.bytes.size());
  header.fileSize = Offset(out, path);

  out.seekp(0);
  WriteHeader(out, header);
  const bool written = out.good() && file.close() != nullptr;
  if (!written) throw OutputError(path, "writing the temporary file failed");
  pending.Commit();
  return header.fileSize;
}

}  // namespace zelidx
