// SPDX-License-Identifier: MIT
// The library's binary streams: typed input and output over a standard
// stream buffer, in which the stored forms of sets, codec forms, ranges and
// strings are written and read.
//
// TBinaryInStream is an rw::RWvistream and TBinaryOutStream an
// rw::RWvostream, so every reader and writer of the library takes them.
// They keep the binary form of "rwstream/bstream.h" (fixed-width,
// little-endian) and add three things:
//   - a single int or unsigned int travels as a long or unsigned long of
//     4 bytes, through the stream's own long operations;
//   - a string travels as its length L in 4 bytes, then its L characters,
//     without a terminating zero; getString reads it into a bounded buffer;
//   - the position in the buffer can be asked for and set (tellg, seekg,
//     tellp, seekp).
// TBinaryInOutStream is both over one buffer, with one state: a failure on
// either side shows on both until clear().
//
// The state word has the end-of-file bit 1, the fail bit 2, the bad bit 4
// and the hard-failure bit 0x80 (rw::kEofBit ... rw::kHardFailBit).
//
//     std::stringbuf bytes;
//     zel::TBinaryOutStream out(&bytes);
//     out << "name" << 7;                     // 4 + 4 bytes, then 4 bytes
//     zel::TBinaryInStream in(&bytes);
//     char name[16];
//     int n = 0;
//     in.getString(name, sizeof name) >> n;   // "name", 7
//     in.seekg(0);                            // back to the start
#ifndef ZELUTILS_BINSTREAM_H
#define ZELUTILS_BINSTREAM_H

#include <cstddef>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>

#include "rwstream/bstream.h"
#include "zelutils/export.h"

namespace zel {

// Reads the binary form from a stream buffer.
class ZELUTL16_API TBinaryInStream : public rw::RWbistream {
 public:
  // The stream reads from the buffer of s; s's own state is never consulted.
  explicit TBinaryInStream(std::istream& s);
  explicit TBinaryInStream(std::streambuf* b);
  ~TBinaryInStream() override = default;

  using rw::RWbistream::operator>>;

  // Read 4 bytes through this stream's operator>>(long&), or
  // operator>>(unsigned long&), and store the value in v; v is unchanged
  // when the read fails.
  rw::RWvistream& operator>>(int& v) override;
  rw::RWvistream& operator>>(unsigned int& v) override;

  // Reads a string written by TBinaryOutStream into buf: its length L
  // through operator>>(unsigned int&), then the first min(L, n - 1)
  // characters through get(char*, std::size_t), then stores a zero. Any
  // characters beyond n - 1 stay in the stream for the next read. When the
  // length or the characters cannot be read, buf holds an empty string. With
  // n = 0 there is no room even for the zero: nothing is read or stored and
  // the fail bit is set.
  rw::RWvistream& getString(char* buf, std::size_t n) override;

  // The read position of the buffer, or -1 with the fail bit set when the
  // stream is bad or the buffer cannot tell. Works at the end of the input
  // and after a failed read; changes no other state bit.
  [[nodiscard]] long tellg();
  // Move the read position to pos, or by off from dir (std::ios::beg, cur,
  // end). When the stream is bad or the buffer refuses the move, the fail
  // bit is set and the position stays. No state bit is cleared: after
  // moving back from the end, clear() the stream before reading on.
  TBinaryInStream& seekg(long pos);
  TBinaryInStream& seekg(long off, std::ios::seekdir dir);
};

// Writes the binary form to a stream buffer.
class ZELUTL16_API TBinaryOutStream : public rw::RWbostream {
 public:
  // The stream writes to the buffer of s; s's own state is never consulted.
  explicit TBinaryOutStream(std::ostream& s);
  explicit TBinaryOutStream(std::streambuf* b);
  ~TBinaryOutStream() override = default;

  using rw::RWbostream::operator<<;

  // Write v in the 4 bytes of a long, or of an unsigned long, through the
  // binary stream's own operation (not this stream's virtual one).
  rw::RWvostream& operator<<(int v) override;
  rw::RWvostream& operator<<(unsigned int v) override;

  // Writes the length L of the zero-terminated string s through
  // operator<<(unsigned int), then its L characters through
  // put(const char*, std::size_t). A string longer than 4294967295
  // characters has no such form: the fail bit is set and nothing written.
  rw::RWvostream& operator<<(const char* s) override;

  // The write position of the buffer, or -1 with the fail bit set when the
  // stream is bad or the buffer cannot tell.
  [[nodiscard]] long tellp();
  // Move the write position to pos, or by off from dir. When the stream is
  // bad or the buffer refuses the move, the fail bit is set and the position
  // stays. No state bit is cleared.
  TBinaryOutStream& seekp(long pos);
  TBinaryOutStream& seekp(long off, std::ios::seekdir dir);
};

// Reads and writes the binary form through one buffer and one state.
class ZELUTL16_API TBinaryInOutStream : public TBinaryInStream, public TBinaryOutStream {
 public:
  explicit TBinaryInOutStream(std::iostream& s);
  explicit TBinaryInOutStream(std::streambuf* b);
  ~TBinaryInOutStream() override = default;
};

}  // namespace zel

#endif  // ZELUTILS_BINSTREAM_H
