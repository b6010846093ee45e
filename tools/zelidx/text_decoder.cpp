// SPDX-License-Identifier: MIT
// UTF-8 and Windows-1252 decoding. Ill-formed UTF-8 is split into maximal
// subparts as Unicode recommends: a lead byte and the continuation bytes
// that may follow it form one subpart, and the byte that breaks the
// sequence starts afresh.
#include "zelidx/text_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace zelidx {
namespace {

// The code points of the Windows-1252 characters 0x80 to 0x9F; 0 marks the
// five codes that the code page leaves undefined.
// clang-format off
constexpr std::array<char16_t, 32> kHighControlsCodePoints = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};
// clang-format on

// The length of the UTF-8 sequence that lead starts, or 0 when lead cannot
// start one (a continuation byte, the overlong leads 0xC0 and 0xC1, and
// 0xF5 to 0xFF, which would lie beyond U+10FFFF).
int SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may be the second byte of a sequence that lead starts. The
// narrower ranges exclude overlong forms, surrogates and code points beyond
// U+10FFFF.
bool FitsAfterLead(unsigned char lead, unsigned char byte) {
  switch (lead) {
    case 0xE0:
      return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
      return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
      return byte >= 0x80 && byte <= 0x8F;
    default:
      return byte >= 0x80 && byte <= 0xBF;
  }
}

// The number of bytes below 0x80 at the start of bytes, found eight at a
// time.
std::size_t AsciiPrefixLength(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    const std::uint64_t high = word & kHighBits;
    if (high != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                 : std::countl_zero(high);
      return at + static_cast<std::size_t>(bit) / 8;
    }
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<Encoding> ParseEncoding(std::string_view name) {
  for (std::string_view utf8 : {"utf-8", "utf8"})
    if (EqualsIgnoringCase(name, utf8)) return Encoding::kUtf8;
  for (std::string_view cp1252 : {"cp1252", "windows-1252"})
    if (EqualsIgnoringCase(name, cp1252)) return Encoding::kCp1252;
  if (EqualsIgnoringCase(name, "auto")) return Encoding::kAuto;
  return std::nullopt;
}

std::string_view EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "utf-8";
    case Encoding::kCp1252:
      return "cp1252";
    case Encoding::kAuto:
      return "auto";
  }
  return "unknown";
}

char Cp1252FromCodePoint(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
    return static_cast<char>(codePoint);
  if (codePoint < 0x100) return TextDecoder::kNoCharacter;
  const auto found =
      std::find(kHighControlsCodePoints.begin(), kHighControlsCodePoints.end(), codePoint);
  if (found == kHighControlsCodePoints.end()) return TextDecoder::kNoCharacter;
  return static_cast<char>(0x80 + (found - kHighControlsCodePoints.begin()));
}

std::string Utf8FromCp1252(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    char32_t codePoint = code;
    if (code >= 0x80 && code < 0xA0) {
      codePoint = kHighControlsCodePoints[code - 0x80];
      if (codePoint == 0) codePoint = 0xFFFD;
    }
    if (codePoint < 0x80) {
      utf8 += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
      utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return utf8;
}

std::size_t DecodeUtf8Character(std::string_view bytes, char& character) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    character = bytes[0];
    return 1;
  }
  const auto length = static_cast<std::size_t>(SequenceLength(lead));
  if (length == 0 || bytes.size() < length ||
      !FitsAfterLead(lead, static_cast<unsigned char>(bytes[1])))
    return 0;
  char32_t codePoint = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80 || byte > 0xBF) return 0;
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  character = Cp1252FromCodePoint(codePoint);
  return length;
}

void TextDecoder::Decode(std::string_view bytes, std::string& out) {
  if (encoding_ == Encoding::kCp1252) {
    out.append(bytes);
    return;
  }
  // Runs of ASCII, most of most texts, are copied as they are.
  for (std::size_t at = 0; at < bytes.size();) {
    if (pendingCount_ == 0) {
      const std::size_t run = AsciiPrefixLength(bytes.substr(at));
      out.append(bytes.substr(at, run));
      at += run;
      if (at == bytes.size()) break;
    }
    DecodeUtf8Byte(static_cast<unsigned char>(bytes[at++]), out);
  }
}

std::string_view TextDecoder::Decoded(std::string_view bytes, std::string& out) {
  if (encoding_ == Encoding::kCp1252 ||
      (pendingCount_ == 0 && AsciiPrefixLength(bytes) == bytes.size()))
    return bytes;
  out.clear();
  Decode(bytes, out);
  return out;
}

void TextDecoder::Finish(std::string& out) { FlushIllFormed(out); }

void TextDecoder::DecodeUtf8Byte(unsigned char byte, std::string& out) {
  if (pendingCount_ > 0) {
    const bool fits =
        pendingCount_ == 1 ? FitsAfterLead(pending_[0], byte) : byte >= 0x80 && byte <= 0xBF;
    if (fits) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
      if (pendingCount_ + 1 == sequenceLength_) {
        out += Cp1252FromCodePoint(codePoint_);
        pendingCount_ = 0;
      } else {
        pending_[pendingCount_++] = byte;
      }
      return;
    }
    FlushIllFormed(out);
  }
  if (byte < 0x80) {
    out += static_cast<char>(byte);
    return;
  }
  const int length = SequenceLength(byte);
  if (length == 0) {
    out += encoding_ == Encoding::kAuto ? static_cast<char>(byte) : kNoCharacter;
    return;
  }
  pending_[0] = byte;
  pendingCount_ = 1;
  sequenceLength_ = length;
  codePoint_ = byte & (0x7Fu >> length);
}

void TextDecoder::FlushIllFormed(std::string& out) {
  if (pendingCount_ == 0) return;
  if (encoding_ == Encoding::kAuto)
    for (int i = 0; i < pendingCount_; ++i) out += static_cast<char>(pending_[i]);
  else
    out += kNoCharacter;
  pendingCount_ = 0;
}

}  // namespace zelidx
