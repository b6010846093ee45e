// SPDX-License-Identifier: MIT
// Decoding the bytes of a document into Windows-1252 characters.
//
// The index works on Windows-1252 text, the code page of the library's
// character tables. Input arrives as UTF-8 (the default), as Windows-1252,
// or mixed ("auto"); a TextDecoder turns it into one Windows-1252 character
// per input character. A character that Windows-1252 lacks (any code point
// outside it, such as Greek letters or CJK ideographs) and every ill-formed
// UTF-8 sequence becomes kNoCharacter, which is no letter or digit and so
// separates words.
//
// Input may be handed over in pieces of any size: a sequence cut at the end
// of one piece is completed by the next one, and Finish settles a sequence
// left open at the very end.
//
//     zelidx::TextDecoder decoder(zelidx::Encoding::kUtf8);
//     std::string text;
//     decoder.Decode("caf\xC3", text);
//     decoder.Decode("\xA9 \xE6\x97\xA5", text);  // text == "caf\xE9 \x1A"
//     decoder.Finish(text);
#ifndef ZELIDX_TEXT_DECODER_H
#define ZELIDX_TEXT_DECODER_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelidx {

enum class Encoding {
  kUtf8,    // UTF-8; ill-formed sequences separate words
  kCp1252,  // every byte is a Windows-1252 character
  kAuto,    // UTF-8 where the bytes form UTF-8, Windows-1252 for every other byte
};

// The encoding named "utf-8", "cp1252" or "auto" (as EncodingName spells
// them, ignoring case; "utf8" and "windows-1252" too), or nothing.
std::optional<Encoding> ParseEncoding(std::string_view name);

// The name under which the command line and the index show the encoding.
std::string_view EncodingName(Encoding encoding);

// The Windows-1252 character for a Unicode code point, or kNoCharacter when
// the code page has none (the control codes U+0080 to U+009F included).
char Cp1252FromCodePoint(char32_t codePoint);

// The UTF-8 form of Windows-1252 text, for showing it; the five codes that
// the code page leaves undefined become U+FFFD.
std::string Utf8FromCp1252(std::string_view text);

// The number of bytes (1 to 4) of the well-formed UTF-8 sequence at the
// start of bytes, its character in Windows-1252 (kNoCharacter when the code
// page lacks it) in character; or 0 when bytes starts with none, as the
// decoder's rules for UTF-8 say.
std::size_t DecodeUtf8Character(std::string_view bytes, char& character);

class TextDecoder {
 public:
  // Stands for a character that Windows-1252 lacks: the substitute control
  // code, which is neither letter nor digit.
  static constexpr char kNoCharacter = '\x1A';

  explicit TextDecoder(Encoding encoding) : encoding_(encoding) {}

  // Appends to out the characters of bytes; the start of a UTF-8 sequence
  // that bytes ends in is held back until the next call completes it.
  void Decode(std::string_view bytes, std::string& out);

  // The characters of bytes, as Decode gives them: bytes themselves when
  // they are their own characters (all of ASCII, or Windows-1252), else
  // out, replaced by them.
  std::string_view Decoded(std::string_view bytes, std::string& out);

  // Appends what a UTF-8 sequence left incomplete by the last Decode stands
  // for, and makes the decoder ready for a new document.
  void Finish(std::string& out);

 private:
  // Takes one byte of a multi-byte UTF-8 sequence or of the start of one.
  void DecodeUtf8Byte(unsigned char byte, std::string& out);
  // Settles the held-back bytes, which do not form a character.
  void FlushIllFormed(std::string& out);

  Encoding encoding_;
  // The bytes of the UTF-8 sequence in progress (at most three: a fourth
  // completes it), how many it needs in all, and the code point so far.
  unsigned char pending_[3] = {};
  int pendingCount_ = 0;
  int sequenceLength_ = 0;
  char32_t codePoint_ = 0;
};

}  // namespace zelidx

#endif  // ZELIDX_TEXT_DECODER_H
