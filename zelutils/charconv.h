// SPDX-License-Identifier: MIT
// Classification, case folding, accent stripping and collating comparison
// for 8-bit text in the Windows Western code page (code page 1252).
//
// Everything is driven by six fixed tables of 256 bytes, one entry per
// character code, indexed by the code's unsigned value 0 to 255, so every
// code has an entry and nothing depends on the locale:
//   IsType           class bits (white space, digit, upper, lower, ...);
//   LowerTbl         lower-case mapping;
//   UpperTbl         upper-case mapping;
//   Unaccented       accent stripping, case kept;
//   UnaccentedUpper  accent stripping and upper case;
//   Weight           collating weight, a permutation of 0 to 255.
// The mapping tables map 0 to 0 and no other code to 0. Applications may read
// the tables directly or hand them, or tables of their own, to the general
// comparisons MemCmp and StrnCmp.
//
//     using zel::CharConvert;
//     char name[] = "\xC9milie";                    // "Émilie"
//     CharConvert::StripAccentsToUpper(name);       // name is now "EMILIE"
//     CharConvert::StriCmp("abc", "ABD");           // -1: c sorts before D
//     CharConvert::StrLexCmp("Zoe", "zoe");         // < 0: capitals first
//     CharConvert::IsAlnum('\xE9');                 // nonzero: a letter
//     std::string city = "S\xE3o Paulo";
//     CharConvert::ToUpper(city);                   // "S\xC3O PAULO", in place
//     CharConvert::StruiCmp(city, "SAO PAULO");     // 0
//
// Comparisons are three-way: negative when the first argument sorts before
// the second, 0 when the two are equal under the table, positive otherwise.
// The value is the difference of the two table entries where the strings
// differ (-255 to 255), or exactly -1 (1) when the first (second) string ends
// before the other. The forms without a count compare whole strings of any
// length.
#ifndef ZELUTILS_CHARCONV_H
#define ZELUTILS_CHARCONV_H

#include <cstddef>
#include <span>
#include <string_view>

#include "zelutils/export.h"

namespace zel {

// A facility of static members only; no object of it is created.
class ZELUTL16_API CharConvert {
 public:
  CharConvert() = delete;

  // The class bits of IsType. 0x80 is never set.
  static constexpr unsigned char kSpace = 0x01;   // white space
  static constexpr unsigned char kDigit = 0x02;   // decimal digit
  static constexpr unsigned char kUpper = 0x04;   // upper-case letter
  static constexpr unsigned char kLower = 0x08;   // lower-case letter
  static constexpr unsigned char kXDigit = 0x10;  // hexadecimal digit
  static constexpr unsigned char kCntrl = 0x20;   // control character
  static constexpr unsigned char kPunct = 0x40;   // punctuation

  static const unsigned char IsType[256];
  static const unsigned char LowerTbl[256];
  static const unsigned char UpperTbl[256];
  static const unsigned char Unaccented[256];
  static const unsigned char UnaccentedUpper[256];
  static const unsigned char Weight[256];

  // Single characters. The class tests return the masked class bits, not a
  // normalised truth value: IsAlnum('A') is kUpper.

  // The digit and letter bits of c (nonzero for digits and letters).
  [[nodiscard]] static int IsAlnum(char c) noexcept {
    return IsType[Code(c)] & (kDigit | kUpper | kLower);
  }
  // The letter bits of c.
  [[nodiscard]] static int IsAlpha(char c) noexcept { return IsType[Code(c)] & (kUpper | kLower); }
  // 1 for the codes below 0x80, else 0.
  [[nodiscard]] static int IsAscii(char c) noexcept { return Code(c) < 0x80 ? 1 : 0; }
  // The control bit of c.
  [[nodiscard]] static int IsCntrl(char c) noexcept { return IsType[Code(c)] & kCntrl; }
  // 1 for the codes 0x20 to 0x7E, else 0; no code from 0x80 up is printable.
  [[nodiscard]] static int IsPrint(char c) noexcept {
    return Code(c) >= 0x20 && Code(c) <= 0x7E ? 1 : 0;
  }
  // 1 for the codes 0x21 to 0x7E, else 0.
  [[nodiscard]] static int IsGraph(char c) noexcept {
    return Code(c) >= 0x21 && Code(c) <= 0x7E ? 1 : 0;
  }
  // The lower-case bit of c.
  [[nodiscard]] static int IsLower(char c) noexcept { return IsType[Code(c)] & kLower; }
  // The upper-case bit of c.
  [[nodiscard]] static int IsUpper(char c) noexcept { return IsType[Code(c)] & kUpper; }
  // The punctuation bit of c.
  [[nodiscard]] static int IsPunct(char c) noexcept { return IsType[Code(c)] & kPunct; }
  // The white-space bit of c.
  [[nodiscard]] static int IsSpace(char c) noexcept { return IsType[Code(c)] & kSpace; }
  // The decimal-digit bit of c.
  [[nodiscard]] static int IsDigit(char c) noexcept { return IsType[Code(c)] & kDigit; }
  // The hexadecimal-digit bit of c.
  [[nodiscard]] static int IsXDigit(char c) noexcept { return IsType[Code(c)] & kXDigit; }

  // c in lower case.
  [[nodiscard]] static char ToLower(char c) noexcept { return Map(LowerTbl, c); }
  // c in upper case.
  [[nodiscard]] static char ToUpper(char c) noexcept { return Map(UpperTbl, c); }
  // c without its accent, case kept.
  [[nodiscard]] static char StripAccents(char c) noexcept { return Map(Unaccented, c); }
  // c without its accent, in upper case.
  [[nodiscard]] static char StripAccentsToUpper(char c) noexcept { return Map(UnaccentedUpper, c); }

  // In-place conversions of a terminated string of any length through a
  // mapping table; each returns s.

  // Converts s to lower case.
  static char* ToLower(char* s) noexcept;
  // Converts s to upper case.
  static char* ToUpper(char* s) noexcept;
  // Strips the accents of s, keeping case.
  static char* StripAccents(char* s) noexcept;
  // Strips the accents of s and converts it to upper case.
  static char* StripAccentsToUpper(char* s) noexcept;

  // The same for a counted text, every character of it, zero bytes
  // included (the tables keep them); each returns text. A std::string
  // converts in place: CharConvert::ToUpper(name).

  // Converts text to lower case.
  static std::span<char> ToLower(std::span<char> text) noexcept;
  // Converts text to upper case.
  static std::span<char> ToUpper(std::span<char> text) noexcept;
  // Strips the accents of text, keeping case.
  static std::span<char> StripAccents(std::span<char> text) noexcept;
  // Strips the accents of text and converts it to upper case.
  static std::span<char> StripAccentsToUpper(std::span<char> text) noexcept;

  // General comparisons under any table of 256 bytes.

  // Compares exactly n bytes of a and b through table; zero bytes are
  // ordinary bytes here. 0 when n is 0.
  [[nodiscard]] static int MemCmp(const void* a, const void* b, std::size_t n,
                                  const unsigned char* table) noexcept;
  // Compares the terminated strings a and b through table, at most n
  // characters. The terminator test looks at the raw characters, so a string
  // that ends first compares below with exactly -1 whatever the table.
  [[nodiscard]] static int StrnCmp(const char* a, const char* b, std::size_t n,
                                   const unsigned char* table) noexcept;

  // Named comparisons. "i" folds case to upper case (UpperTbl, so the codes
  // 0x5B-0x60 sort after the letters), "u" strips accents and keeps case
  // (Unaccented), "ui" does both (UnaccentedUpper), "Lex" compares collating
  // weights (Weight, so 0 only for identical text). Str forms compare whole
  // strings, Strn forms at most n characters, Mem forms exactly n bytes.

  [[nodiscard]] static int StriCmp(const char* a, const char* b) noexcept;
  [[nodiscard]] static int StrniCmp(const char* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int MemiCmp(const void* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int StruCmp(const char* a, const char* b) noexcept;
  [[nodiscard]] static int StrnuCmp(const char* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int MemuCmp(const void* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int StruiCmp(const char* a, const char* b) noexcept;
  [[nodiscard]] static int StrnuiCmp(const char* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int MemuiCmp(const void* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int StrLexCmp(const char* a, const char* b) noexcept;
  [[nodiscard]] static int StrnLexCmp(const char* a, const char* b, std::size_t n) noexcept;
  [[nodiscard]] static int MemLexCmp(const void* a, const char* b, std::size_t n) noexcept;

  // Comparisons of counted texts, such as std::string or std::string_view.
  // Each compares whole texts through its table: the first two characters
  // that differ under the table decide, and a text that ends first compares
  // below with exactly -1 (the longer one above with 1). Zero bytes are
  // ordinary characters here; for texts without them the result is that of
  // the terminated form.

  // Compares a and b through table.
  [[nodiscard]] static int StrCmp(std::string_view a, std::string_view b,
                                  const unsigned char* table) noexcept;
  // StrCmp through UpperTbl.
  [[nodiscard]] static int StriCmp(std::string_view a, std::string_view b) noexcept;
  // StrCmp through Unaccented.
  [[nodiscard]] static int StruCmp(std::string_view a, std::string_view b) noexcept;
  // StrCmp through UnaccentedUpper.
  [[nodiscard]] static int StruiCmp(std::string_view a, std::string_view b) noexcept;
  // StrCmp through Weight.
  [[nodiscard]] static int StrLexCmp(std::string_view a, std::string_view b) noexcept;

 private:
  static constexpr unsigned char Code(char c) noexcept { return static_cast<unsigned char>(c); }
  static char Map(const unsigned char* table, char c) noexcept {
    return static_cast<char>(table[Code(c)]);
  }
};

}  // namespace zel

#endif  // ZELUTILS_CHARCONV_H
