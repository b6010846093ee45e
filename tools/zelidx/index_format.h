// SPDX-License-Identifier: MIT
// The layout of a zelidx index file, format version 2, and the record
// layouts that the writer and the reader share.
//
// Fixed-width numbers are little-endian. A "varint" is an unsigned 32-bit
// number in 1 to 5 bytes, seven bits a byte, least significant group first,
// the high bit set on every byte but the last. Offsets count bytes from the
// start of the file.
//
//   header
//        0    8  magic: "ZELIDX", 0x1A, 0x0A
//        8    4  format version: 2
//       12    4  flags: bit 0 set when every line is a document; bits 8 to 15
//                the encoding the text was read in (0 utf-8, 1 cp1252, 2 auto)
//       16    4  documents, N
//       20    4  files, F
//       24    4  words, W
//       28    4  postings, P (the sum of the document counts)
//       32    8  text bytes read
//       40    4  words per vocabulary block
//       44    4  files per file block
//       48    4  sections, S
//       52 24*S  the section table: per section its kind (4), its flags (4),
//                its offset (8) and its size (8), in file order
//  52+24*S    4  checksum: CRC-32 of every byte before it
//
// The sections follow the header and each other without gaps, and the last
// one ends where the file ends. Bit 0 of a section's flags says that a
// reader must understand it: a reader refuses an index with a required
// section of a kind it does not know, and skips optional ones, so that a
// later zelidx can add optional sections (word positions, say) that older
// readers ignore. The kinds of this version, all required, in this order:
//
//   file directory    one entry per file block: the block's size in bytes
//                     and the number of documents of its files (varints);
//                     then the CRC-32 of the entries (4 bytes)
//   file blocks       each holds the next "files per file block" files (the
//                     last one the rest): per file its name, front-coded,
//                     and its number of documents (a varint: 1 for a file,
//                     its lines with --lines); then the block's CRC-32
//   vocabulary        one entry per vocabulary block: the block's first word
//   directory         (front-coded against the previous entry's), the size
//                     of the block as stored and as expanded, and the size
//                     of the block's sets as stored (varints); then the
//                     CRC-32 of the entries
//   vocabulary blocks each holds the next "words per vocabulary block" words
//                     in the collating order of CharConvert::StrLexCmp: per
//                     word the word, front-coded, its document count and the
//                     size of its set in bytes (varints), then the CRC-32 of
//                     the block's sets as stored (4 bytes); all of it
//                     compressed, followed by the CRC-32 of the compressed
//                     bytes
//   sets              for each vocabulary block, compressed, the sets of its
//                     words, each the set of the word's document numbers as
//                     TDynamicBitset::savecompressed writes it
//
// Compressed means a raw deflate stream (zlib's, without its header and
// trailer); what it expands to has exactly the size that the directory or
// the block records.
//
// Optional sections follow them (optional_sections.h has their layout):
// the stamps of the files, always, and with --positions the word positions
// in four sections: the documents' word counts, the piece directory, the
// piece records and the piece frames (position_sections.h).
//
// Documents are numbered from 0 in file order; the documents of a file are
// its lines (numbered from 1) with --lines, otherwise the file itself. A
// front-coded string is the length of the prefix it shares with the string
// before it in the same block (none for a block's first), the length of the
// rest, and the rest's bytes (two varints and the bytes).
//
// Every byte is covered by a checksum, and every count and size is checked
// against the others, so that any changed byte and any truncation is found
// by a reader that reads the part it lies in.
#ifndef ZELIDX_INDEX_FORMAT_H
#define ZELIDX_INDEX_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zelidx/text_decoder.h"

namespace zelidx {

inline constexpr std::string_view kIndexMagic{"ZELIDX\x1A\n", 8};
inline constexpr std::int32_t kIndexVersion = 2;

// The size of the header before the section table, and of a table entry.
inline constexpr std::size_t kHeaderFixedSize = 52;
inline constexpr std::size_t kSectionEntrySize = 24;
// The most sections a header may list.
inline constexpr std::uint32_t kMaxSections = 64;

// The longest file name the index holds, in bytes.
inline constexpr std::size_t kMaxNameLength = 65535;

inline constexpr std::uint32_t kWordsPerBlock = 256;
inline constexpr std::uint32_t kFilesPerBlock = 32;
// The largest block size a header may give.
inline constexpr std::uint32_t kMaxRecordsPerBlock = 4096;

inline constexpr std::int32_t kFlagPerLine = 1;
inline constexpr int kEncodingShift = 8;

enum class SectionKind : std::uint32_t {
  kFileDirectory = 1,
  kFileBlocks = 2,
  kVocabularyDirectory = 3,
  kVocabularyBlocks = 4,
  kSets = 5,
  // The optional sections.
  kFileStamps = 6,
  // Word positions in an earlier layout, one set over the whole collection
  // per word; recognized only to be refused with a clear message.
  kEarlyDocumentWords = 7,
  kEarlyPositionDirectory = 8,
  kEarlyPositionBlocks = 9,
  kEarlyPositionSets = 10,
  // Word positions (position_sections.h).
  kDocumentWords = 11,
  kPieceDirectory = 12,
  kPieceRecords = 13,
  kPieceFrames = 14,
};
// The last kind this version knows.
inline constexpr SectionKind kLastKnownKind = SectionKind::kPieceFrames;
inline constexpr std::uint32_t kSectionRequired = 1;

// A section as the writer lays it out.
struct SectionBytes {
  SectionKind kind;
  std::string bytes;
  bool required = true;
};

struct Section {
  std::uint32_t kind = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

template <class S, class Visitor>
void ForEachSectionField(S& section, Visitor&& visit) {
  visit(section.kind);
  visit(section.flags);
  visit(section.offset);
  visit(section.size);
}

struct IndexHeader {
  std::int32_t version = kIndexVersion;
  std::int32_t flags = 0;
  std::int32_t documents = 0;
  std::int32_t files = 0;
  std::int32_t words = 0;
  std::int32_t postings = 0;
  std::int64_t textBytes = 0;
  std::uint32_t wordsPerBlock = kWordsPerBlock;
  std::uint32_t filesPerBlock = kFilesPerBlock;
  std::vector<Section> sections;  // in file order

  bool PerLine() const { return (flags & kFlagPerLine) != 0; }
  // The encoding recorded in the flags, or nothing for an unknown one.
  std::optional<Encoding> TextEncoding() const;
  // The section of the given kind, or nullptr.
  const Section* Find(SectionKind kind) const;
  // The size of the file: where its last section ends.
  std::uint64_t FileSize() const {
    return sections.empty() ? Size() : sections.back().offset + sections.back().size;
  }
  // The size of the header with its section table and checksum.
  std::size_t Size() const { return kHeaderFixedSize + kSectionEntrySize * sections.size() + 4; }
};

// Calls visit with each fixed field of header after the magic, in file
// order (the section count and table follow them).
template <class Header, class Visitor>
void ForEachHeaderField(Header& header, Visitor&& visit) {
  visit(header.version);
  visit(header.flags);
  visit(header.documents);
  visit(header.files);
  visit(header.words);
  visit(header.postings);
  visit(header.textBytes);
  visit(header.wordsPerBlock);
  visit(header.filesPerBlock);
}

// The flags for an index of the given kind.
std::int32_t IndexFlags(bool perLine, Encoding encoding);

// ---- Records ----
//
// Each record of a block or directory is its front-coded key, if it has
// one, followed by its numbers as varints, in the order ForEachNumber
// visits them.

// A word of a vocabulary block.
struct WordRecord {
  std::string key;  // the folded word
  std::uint32_t documentCount = 0;
  std::uint32_t setSize = 0;
};

// A file of a file block.
struct FileRecord {
  std::string key;  // the name, as given to build
  std::uint32_t documentCount = 0;
};

// An entry of the vocabulary directory.
struct VocabularyBlockRecord {
  std::string key;  // the block's first word
  std::uint32_t blockSize = 0;
  std::uint32_t expandedSize = 0;
  std::uint32_t setsSize = 0;
};

// An entry of the file directory.
struct FileBlockRecord {
  std::uint32_t blockSize = 0;
  std::uint32_t documentCount = 0;
};

// Calls visit with each number of record, in file order.
template <class R, class V>
void ForEachNumber(R& record, V&& visit) {
  using Type = std::remove_const_t<R>;
  if constexpr (std::is_same_v<Type, WordRecord>) {
    visit(record.documentCount);
    visit(record.setSize);
  } else if constexpr (std::is_same_v<Type, FileRecord>) {
    visit(record.documentCount);
  } else if constexpr (std::is_same_v<Type, VocabularyBlockRecord>) {
    visit(record.blockSize);
    visit(record.expandedSize);
    visit(record.setsSize);
  } else {
    static_assert(std::is_same_v<Type, FileBlockRecord>);
    visit(record.blockSize);
    visit(record.documentCount);
  }
}

template <class R>
inline constexpr bool kHasKey = requires(R r) {
  r.key;
};

// The longest key of each kind of record.
template <class R>
inline constexpr std::size_t kMaxKeyLength = 255;
template <>
inline constexpr std::size_t kMaxKeyLength<FileRecord> = kMaxNameLength;

// ---- Bytes ----

// A CRC-32 of bytes.
std::uint32_t Crc32(std::string_view bytes);

// Appends numbers and records to a string of bytes.
class ByteWriter {
 public:
  void Fixed32(std::uint32_t value);
  void Fixed64(std::uint64_t value);
  void Varint(std::uint32_t value);
  void Bytes(std::string_view bytes) { bytes_.append(bytes); }
  // Appends the CRC-32 of everything written since start.
  void Checksum(std::size_t start);

  // Writes record, front-coded against previousKey (the key of the record
  // before it in its block, or "").
  template <class R>
  void Record(const R& record, std::string_view previousKey) {
    if constexpr (kHasKey<R>) FrontCoded(record.key, previousKey);
    ForEachNumber(record, [&](std::uint32_t value) { Varint(value); });
  }

  std::size_t Size() const { return bytes_.size(); }
  std::string& Bytes() { return bytes_; }

 private:
  void FrontCoded(std::string_view key, std::string_view previousKey);

  std::string bytes_;
};

// Reads numbers and records from a span of bytes. A read past the end or of
// a malformed value makes the reader fail: it then returns 0 and stays
// failed, so that a caller may check once after a series of reads.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::uint32_t Fixed32();
  std::uint64_t Fixed64();
  std::uint32_t Varint() {
    // Most numbers of an index take one byte.
    if (!failed_ && position_ < bytes_.size() &&
        static_cast<unsigned char>(bytes_[position_]) < 0x80)
      return static_cast<unsigned char>(bytes_[position_++]);
    return LongVarint();
  }
  std::string_view Bytes(std::size_t count);

  // Reads a record into record, whose key holds the key of the record before
  // it in the block (or "") on entry; the key is rebuilt in place.
  template <class R>
  void Record(R& record) {
    if constexpr (kHasKey<R>) NextKey(record.key, kMaxKeyLength<R>);
    ForEachNumber(record, [&](std::uint32_t& value) { value = Varint(); });
  }

  // The same with the record's key appended to pool, whose last
  // previousLength bytes are the key of the record before it in the block;
  // record.key is left alone. For reading many keys without a string each.
  template <class R>
  void Record(R& record, std::string& pool, std::size_t previousLength) {
    FrontCoded(pool, previousLength, kMaxKeyLength<R>);
    ForEachNumber(record, [&](std::uint32_t& value) { value = Varint(); });
  }

  bool Failed() const { return failed_; }
  std::size_t Position() const { return position_; }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  std::uint32_t LongVarint();
  // The suffix of a front-coded key that shares `shared` bytes with a key of
  // previousLength bytes, where keys have at most maxLength bytes; fails on
  // anything else.
  std::string_view Suffix(std::size_t previousLength, std::size_t maxLength, std::uint32_t& shared);
  // Appends to pool the key that shares a prefix with the last
  // previousLength bytes of pool.
  void FrontCoded(std::string& pool, std::size_t previousLength, std::size_t maxLength);
  // Replaces key with the key that shares a prefix with it; empties it on
  // failure.
  void NextKey(std::string& key, std::size_t maxLength);

  std::string_view bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The raw deflate stream of bytes.
std::string Deflate(std::string_view bytes);

// What a raw deflate stream expands to, which must be exactly size bytes
// and use all of compressed; nothing for any other stream, or for a size
// that no stream of compressed's length can reach.
std::optional<std::string> Inflate(std::string_view compressed, std::size_t size);
// The same into expanded, whose room is used again; false for what gives
// nothing above, expanded then holding anything.
bool Inflate(std::string_view compressed, std::size_t size, std::string& expanded);

// Splits checked bytes from their trailing CRC-32: the bytes before it, or
// nothing when there are fewer than 4 bytes or (with verify) the CRC-32
// does not match.
std::optional<std::string_view> CheckedPayload(std::string_view bytes, bool verify);

// ---- Errors ----

// An index that cannot be used, and why.
class IndexError : public std::runtime_error {
 public:
  enum class Kind { kUnreadable, kNotAnIndex, kOtherVersion, kTruncated, kDamaged };

  IndexError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace zelidx

#endif  // ZELIDX_INDEX_FORMAT_H
