// Flags and checksums of the index format.
#include "zelidx/index_format.h"

#include <zlib.h>

namespace zelidx {
namespace {

constexpr Encoding kEncodings[] = {Encoding::kUtf8, Encoding::kCp1252, Encoding::kAuto};

}  // namespace

std::optional<Encoding> IndexHeader::TextEncoding() const {
  const auto code = static_cast<std::size_t>((flags >> kEncodingShift) & 0xFF);
  if (code >= std::size(kEncodings)) return std::nullopt;
  return kEncodings[code];
}

std::int32_t IndexFlags(bool perLine, Encoding encoding) {
  std::int32_t code = 0;
  while (kEncodings[code] != encoding) ++code;
  return (perLine ? kFlagPerLine : 0) | (code << kEncodingShift);
}

Checksum& Checksum::Add(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
      static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  value_ = static_cast<std::uint32_t>(crc32(value_, bytes, 4));
  return *this;
}

Checksum& Checksum::Add(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  Add(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
  return Add(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

Checksum& Checksum::Add(std::string_view bytes) {
  value_ = static_cast<std::uint32_t>(
      crc32_z(value_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  return *this;
}

std::uint32_t HeaderChecksum(const IndexHeader& header) {
  Checksum checksum;
  checksum.Add(kIndexMagic);
  ForEachHeaderField(header, [&](auto field) { checksum.Add(field); });
  return checksum.Value();
}

}  // namespace zelidx
