// SPDX-License-Identifier: MIT
// Helpers for the tests of reading stored bitsets: a caller's own stream,
// which the library reads one call per byte, a buffer that hands its bytes
// out in small get areas, and the stored form of a bitset.
#ifndef TESTS_SUPPORT_STORED_FORMS_H
#define TESTS_SUPPORT_STORED_FORMS_H

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"

namespace zel::testing {

// A caller's own stream: overriding the byte read makes the library read
// through it, one call per byte, as it reads any RWvistream of a caller.
class CallerStream final : public TBinaryInStream {
 public:
  using TBinaryInStream::TBinaryInStream;
  rw::RWvistream& operator>>(unsigned char& v) override { return TBinaryInStream::operator>>(v); }
  using TBinaryInStream::operator>>;
};

// Hands out its bytes through get areas of at most `area` bytes, so that a
// form spans many of them; an area of 1 gives one byte per refill.
class ChoppedBuffer final : public std::streambuf {
 public:
  ChoppedBuffer(std::string bytes, std::size_t area) : bytes_(std::move(bytes)), area_(area) {}

 protected:
  int_type underflow() override {
    if (areaEnd_ >= bytes_.size()) return traits_type::eof();
    char* const first = bytes_.data() + areaEnd_;
    areaEnd_ += std::min(area_, bytes_.size() - areaEnd_);
    setg(first, first, bytes_.data() + areaEnd_);
    return traits_type::to_int_type(*first);
  }

 private:
  std::string bytes_;
  std::size_t area_;
  std::size_t areaEnd_ = 0;
};

// The stored form of bits: savecompressed's when compressed is true, else
// save's; empty if the write failed, which no caller expects.
inline std::string StoredForm(const TDynamicBitset& bits, bool compressed) {
  std::stringbuf buffer;
  TBinaryOutStream out(&buffer);
  if (compressed)
    bits.savecompressed(out);
  else
    bits.save(out);
  return out.fail() ? std::string() : buffer.str();
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_STORED_FORMS_H
