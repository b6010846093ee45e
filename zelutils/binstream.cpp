// SPDX-License-Identifier: MIT
// The library's binary streams: the single int, the string form with its
// length, and the positioning of the buffer.
#include "zelutils/binstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zelutils/stream_state.h"

namespace zel {
namespace {

// Asks the buffer through ask unless the stream is bad; a bad stream, or an
// answer of -1, sets the fail bit and leaves the other bits as they were.
template <class Ask>
long Position(rw::RWvios& stream, Ask ask) {
  const long position = stream.bad() == 0 ? static_cast<long>(ask()) : -1;
  if (position == -1) detail::SetFailBit(stream);
  return position;
}

}  // namespace

// ---- TBinaryInStream ----

TBinaryInStream::TBinaryInStream(std::istream& s) : rw::RWbistream(s) {}

TBinaryInStream::TBinaryInStream(std::streambuf* b) : rw::RWbistream(b) {}

rw::RWvistream& TBinaryInStream::operator>>(int& v) {
  long wide = v;  // a failed read leaves it, and so v, as it was
  *this >> wide;
  v = static_cast<int>(wide);
  return *this;
}

rw::RWvistream& TBinaryInStream::operator>>(unsigned int& v) {
  unsigned long wide = v;
  *this >> wide;
  v = static_cast<unsigned int>(wide);
  return *this;
}

rw::RWvistream& TBinaryInStream::getString(char* buf, std::size_t n) {
  if (n == 0) {
    detail::SetFailBit(*this);
    return *this;
  }
  unsigned int length = 0;  // stays 0 when the length cannot be read
  *this >> length;
  std::size_t count = std::min<std::size_t>(length, n - 1);
  get(buf, count);
  if (fail() != 0) count = 0;
  buf[count] = '\0';
  return *this;
}

long TBinaryInStream::tellg() {
  return Position(*this, [&] { return Seek(0, std::ios::cur, std::ios::in); });
}

TBinaryInStream& TBinaryInStream::seekg(long pos) {
  Position(*this, [&] { return SeekTo(pos, std::ios::in); });
  return *this;
}

TBinaryInStream& TBinaryInStream::seekg(long off, std::ios::seekdir dir) {
  Position(*this, [&] { return Seek(off, dir, std::ios::in); });
  return *this;
}

// ---- TBinaryOutStream ----

TBinaryOutStream::TBinaryOutStream(std::ostream& s) : rw::RWbostream(s) {}

TBinaryOutStream::TBinaryOutStream(std::streambuf* b) : rw::RWbostream(b) {}

rw::RWvostream& TBinaryOutStream::operator<<(int v) {
  return rw::RWbostream::operator<<(static_cast<long>(v));
}

rw::RWvostream& TBinaryOutStream::operator<<(unsigned int v) {
  return rw::RWbostream::operator<<(static_cast<unsigned long>(v));
}

rw::RWvostream& TBinaryOutStream::operator<<(const char* s) {
  const std::size_t length = std::strlen(s);
  if (length > UINT32_MAX) {
    detail::SetFailBit(*this);
    return *this;
  }
  *this << static_cast<unsigned int>(length);
  return put(s, length);
}

long TBinaryOutStream::tellp() {
  return Position(*this, [&] { return Seek(0, std::ios::cur, std::ios::out); });
}

TBinaryOutStream& TBinaryOutStream::seekp(long pos) {
  Position(*this, [&] { return SeekTo(pos, std::ios::out); });
  return *this;
}

TBinaryOutStream& TBinaryOutStream::seekp(long off, std::ios::seekdir dir) {
  Position(*this, [&] { return Seek(off, dir, std::ios::out); });
  return *this;
}

// ---- TBinaryInOutStream ----

TBinaryInOutStream::TBinaryInOutStream(std::iostream& s)
    : TBinaryInStream(static_cast<std::istream&>(s)),
      TBinaryOutStream(static_cast<std::ostream&>(s)) {}

TBinaryInOutStream::TBinaryInOutStream(std::streambuf* b)
    : TBinaryInStream(b), TBinaryOutStream(b) {}

}  // namespace zel
