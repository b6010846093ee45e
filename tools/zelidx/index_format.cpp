// SPDX-License-Identifier: MIT
// Flags, byte encodings and checksums of the index format.
#include "zelidx/index_format.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

namespace zelidx {
namespace {

// Turns index data into bytes and back: flag bits, little-endian integers, varints, front-coded
// keys, raw deflate blocks and CRC-32 trailers. What the ByteWriter methods append, the ByteReader
// methods of the same names take back in the same order. A failed read sets failed_, after which
// Bytes hands out nothing more, so a caller can make several reads and test once. An encoding is
// stored as its place in kEncodings, so reordering the table changes the meaning of flags already
// written.
constexpr Encoding kEncodings[] = {Encoding::kUtf8, Encoding::kCp1252, Encoding::kAuto};

// Seven bits a byte: four bytes carry 28 bits, and the last four of a 32-bit value need a fifth.
constexpr int kMaxVarintBytes = 5;

// The fastest level: the blocks are small, and higher levels save little.
constexpr int kDeflateLevel = 1;
constexpr int kRawDeflate = -15;  // window bits: a raw stream, 32 KiB window
// Deflate expands at most 1032 to 1; beyond that a size is damage.
constexpr std::size_t kMaxExpansion = 1032;

}  // namespace

std::optional<Encoding> IndexHeader::TextEncoding() const {
  const auto code = static_cast<std::size_t>((flags >> kEncodingShift) & 0xFF);
  // Codes 0 to 2 name an encoding; 3 to 255 give nullopt rather than a read past the table.
  if (code >= std::size(kEncodings)) return std::nullopt;
  return kEncodings[code];
}

// Returns the first section of that kind, or null; the pointer refers to an element of sections
// and lasts only as long as that element.
const Section* IndexHeader::Find(SectionKind kind) const {
  for (const Section& section : sections)
    if (section.kind == static_cast<std::uint32_t>(kind)) return &section;
  return nullptr;
}

// The search has no end test, so encoding must be in kEncodings. For kCp1252 the code is 1,
// shifted to where TextEncoding looks for it.
std::int32_t IndexFlags(bool perLine, Encoding encoding) {
  std::int32_t code = 0;
  while (kEncodings[code] != encoding) ++code;
  return (perLine ? kFlagPerLine : 0) | (code << kEncodingShift);
}

std::uint32_t Crc32(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// ---- ByteWriter ----

void ByteWriter::Fixed32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(value >> shift));
}

void ByteWriter::Fixed64(std::uint64_t value) {
  Fixed32(static_cast<std::uint32_t>(value));
  Fixed32(static_cast<std::uint32_t>(value >> 32));
}

// Low seven bits first, with the high bit set on each byte but the last: 300 becomes 0xAC 0x02,
// and 0 is a single zero byte.
void ByteWriter::Varint(std::uint32_t value) {
  while (value >= 0x80) {
    bytes_.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<char>(value));
}

// Covers the bytes from start to the present end, so it must come after the whole payload;
// CheckedPayload expects these four bytes last.
void ByteWriter::Checksum(std::size_t start) {
  Fixed32(Crc32(std::string_view(bytes_).substr(start)));
}

// After "CAFE", the key "CAFES" is written as 4, 1 and "S". The reader must hold the same previous
// key to rebuild it.
void ByteWriter::FrontCoded(std::string_view key, std::string_view previousKey) {
  const std::size_t longest = std::min(key.size(), previousKey.size());
  std::size_t shared = 0;
  while (shared < longest && key[shared] == previousKey[shared]) ++shared;
  Varint(static_cast<std::uint32_t>(shared));
  Varint(static_cast<std::uint32_t>(key.size() - shared));
  Bytes(key.substr(shared));
}

// ---- ByteReader ----

std::uint32_t ByteReader::Fixed32() {
  const std::string_view bytes = Bytes(4);
  if (failed_) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::uint64_t ByteReader::Fixed64() {
  // Two statements fix the order of the reads: the low half was written first.
  const std::uint64_t low = Fixed32();
  const std::uint64_t high = Fixed32();
  return failed_ ? 0 : high << 32 | low;
}

// Running out of bytes, or a fifth byte above 0x0F, which includes one with its continuation bit
// set, fails the reader and gives 0.
std::uint32_t ByteReader::LongVarint() {
  std::uint32_t value = 0;
  for (int i = 0; i < kMaxVarintBytes && !failed_; ++i) {
    if (position_ == bytes_.size()) break;
    const auto byte = static_cast<unsigned char>(bytes_[position_++]);
    // The fifth byte holds the top four bits only.
    if (i == kMaxVarintBytes - 1 && byte > 0x0F) break;
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  failed_ = true;
  return 0;
}

std::string_view ByteReader::Bytes(std::size_t count) {
  // Compared with what remains, since position_ + count could wrap for a huge count.
  if (failed_ || count > bytes_.size() - position_) {
    failed_ = true;
    return {};
  }
  const std::string_view bytes = bytes_.substr(position_, count);
  position_ += count;
  return bytes;
}

std::string_view ByteReader::Suffix(std::size_t previousLength, std::size_t maxLength,
                                    std::uint32_t& shared) {
  shared = Varint();
  const std::uint32_t rest = Varint();
  // The inner min keeps the unsigned subtraction from wrapping when shared exceeds maxLength.
  if (failed_ || shared > previousLength ||
      rest > maxLength - std::min<std::size_t>(shared, maxLength)) {
    failed_ = true;
    return {};
  }
  return Bytes(rest);
}

// The previous key must be the last previousLength characters of pool. The new key goes after it,
// and on failure pool is left as it was.
void ByteReader::FrontCoded(std::string& pool, std::size_t previousLength, std::size_t maxLength) {
  std::uint32_t shared = 0;
  const std::string_view suffix = Suffix(previousLength, maxLength, shared);
  if (failed_) return;
  // The shared prefix comes from pool itself, which append allows.
  pool.append(pool, pool.size() - previousLength, shared);
  pool.append(suffix);
}

// key holds the previous key on entry and the next on return; a failed read leaves it empty.
void ByteReader::NextKey(std::string& key, std::size_t maxLength) {
  std::uint32_t shared = 0;
  const std::string_view suffix = Suffix(key.size(), maxLength, shared);
  if (failed_) {
    key.clear();
    return;
  }
  key.resize(shared);
  key.append(suffix);
}

namespace {

// A deflate stream kept for the thread's next block: setting one up costs
// more than compressing a small block, and a reset stream compresses as a
// new one does.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, kRawDeflate, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
      throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string Deflate(std::string_view bytes) {
    // deflateBound gives room for the worst case, so a single call with Z_FINISH can end the
    // stream.
    std::string out(deflateBound(&stream_, static_cast<uLong>(bytes.size())), '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream_, Z_FINISH);
    // Must precede deflateReset, which sets total_out to zero. The reset comes before the throw,
    // so the stream is ready for another block either way.
    out.resize(stream_.total_out);
    deflateReset(&stream_);
    if (result != Z_STREAM_END) throw std::bad_alloc();
    return out;
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::string Deflate(std::string_view bytes) {
  thread_local Deflater deflater;
  return deflater.Deflate(bytes);
}

std::optional<std::string> Inflate(std::string_view compressed, std::size_t size) {
  std::string expanded;
  if (!Inflate(compressed, size, expanded)) return std::nullopt;
  return expanded;
}

bool Inflate(std::string_view compressed, std::size_t size, std::string& expanded) {
  // Tested before resize, so a damaged size cannot demand a huge allocation: 10 compressed bytes
  // allow at most 10384.
  if (size > kMaxExpansion * compressed.size() + 64) return false;
  // The expanded size is known, so the stream is expanded in one call into
  // its place, by a decompressor kept for the thread's next block.
  thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
      decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!decompressor) throw std::bad_alloc();
  expanded.resize(size);
  std::size_t used = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor.get(), compressed.data(), compressed.size(),
                                       expanded.data(), expanded.size(), &used, nullptr);
  // With a null pointer for the output length, libdeflate reports success only if exactly size
  // bytes came out; the second test rejects bytes left over after the stream.
  return result == LIBDEFLATE_SUCCESS && used == compressed.size();
}

// The result is a view into bytes without its last four. When verify is false the checksum is
// dropped unread, and only the length is tested.
std::optional<std::string_view> CheckedPayload(std::string_view bytes, bool verify) {
  if (bytes.size() < 4) return std::nullopt;
  const std::string_view payload = bytes.substr(0, bytes.size() - 4);
  ByteReader trailer(bytes.substr(payload.size()));
  if (verify && trailer.Fixed32() != Crc32(payload)) return std::nullopt;
  return payload;
}

}  // namespace zelidx
