// The layout of a zelidx index file, and the checksums that guard it.
//
// Numbers are little-endian, as TBinaryOutStream writes them: a "long" is 4
// bytes and holds 0 to 2147483647 unless said otherwise, a "long long" 8.
// Strings are in the binary streams' string form: a 4-byte length, then the
// characters, without a terminator. Offsets count bytes from the start of
// the file unless said otherwise.
//
//   offset size  header
//        0    8  magic: "ZELIDX", 0x1A, 0x0A
//        8    4  format version: 1
//       12    4  flags: bit 0 set when every line is a document; bits 8 to 15
//                the encoding the text was read in (0 utf-8, 1 cp1252, 2 auto)
//       16    4  documents, N
//       20    4  files, F (the names of the name pool)
//       24    4  words, W
//       28    4  postings, P (the sum of the document counts)
//       32    8  text bytes read (a long long)
//       40    4  offset of the document table
//       44    4  offset of the name pool
//       48    4  offset of the vocabulary
//       52    4  offset of the word pool
//       56    4  offset of the sets
//       60    4  file size
//       64    4  checksum: CRC-32 of bytes 0 to 63 (an unsigned long)
//       68       the document table follows
//
//   document table  N records of 12 bytes, in document order: the name's
//                   offset in the name pool, the line (from 1, or 0 when the
//                   document is the whole file), the record's checksum
//   name pool       F file names, in string form
//   vocabulary      W records of 24 bytes, in the collating order of
//                   CharConvert::StrLexCmp over the words: the word's offset
//                   in the word pool, its document count, the offset of its
//                   set in the sets, the set's size in bytes, the set's
//                   checksum (CRC-32 of its bytes), the record's checksum
//   word pool       W folded words, in string form, in vocabulary order
//   sets            for each word in vocabulary order, the set of its
//                   document numbers as TDynamicBitset::savecompressed
//                   writes it
//
// The sections follow each other without gaps, each table exactly as long
// as its count requires. A record's checksum is the CRC-32 of its other
// fields (their four bytes each) followed by the characters of its string,
// so that every byte a query relies on is checked when it is read.
#ifndef ZELIDX_INDEX_FORMAT_H
#define ZELIDX_INDEX_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zelidx/text_decoder.h"

namespace zelidx {

inline constexpr std::string_view kIndexMagic{"ZELIDX\x1A\n", 8};
inline constexpr std::int32_t kIndexVersion = 1;

inline constexpr std::int32_t kHeaderSize = 68;
inline constexpr std::int32_t kDocumentRecordSize = 12;
inline constexpr std::int32_t kWordRecordSize = 24;

// The longest file name the name pool holds, in bytes.
inline constexpr std::size_t kMaxNameLength = 65535;

inline constexpr std::int32_t kFlagPerLine = 1;
inline constexpr int kEncodingShift = 8;

// The header fields after the magic, in file order.
struct IndexHeader {
  std::int32_t version = kIndexVersion;
  std::int32_t flags = 0;
  std::int32_t documents = 0;
  std::int32_t files = 0;
  std::int32_t words = 0;
  std::int32_t postings = 0;
  std::int64_t textBytes = 0;
  std::int32_t documentTable = 0;
  std::int32_t namePool = 0;
  std::int32_t vocabulary = 0;
  std::int32_t wordPool = 0;
  std::int32_t sets = 0;
  std::int32_t fileSize = 0;

  bool PerLine() const { return (flags & kFlagPerLine) != 0; }
  // The encoding recorded in the flags, or nothing for an unknown one.
  std::optional<Encoding> TextEncoding() const;
};

// Calls visit with each field of header, in file order.
template <class Header, class Visitor>
void ForEachHeaderField(Header& header, Visitor&& visit) {
  visit(header.version);
  visit(header.flags);
  visit(header.documents);
  visit(header.files);
  visit(header.words);
  visit(header.postings);
  visit(header.textBytes);
  visit(header.documentTable);
  visit(header.namePool);
  visit(header.vocabulary);
  visit(header.wordPool);
  visit(header.sets);
  visit(header.fileSize);
}

// The flags for an index of the given kind.
std::int32_t IndexFlags(bool perLine, Encoding encoding);

// A CRC-32 over numbers (as their little-endian bytes) and characters.
class Checksum {
 public:
  Checksum& Add(std::int32_t value);
  Checksum& Add(std::int64_t value);
  Checksum& Add(std::string_view bytes);
  std::uint32_t Value() const { return value_; }

 private:
  std::uint32_t value_ = 0;
};

// The checksum of the header: the magic and every field before the
// checksum.
std::uint32_t HeaderChecksum(const IndexHeader& header);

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
