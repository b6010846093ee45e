// SPDX-License-Identifier: MIT
// Virtual typed streams: the abstract interfaces through which every stored
// form of the library is written and read.
//
// RWvistream reads and RWvostream writes values of the native C++ types.
// How the values are represented is up to the implementation; the binary
// streams of "rwstream/bstream.h" write fixed-width little-endian bytes.
// Both derive virtually from RWvios, which holds the stream state, so that
// a class implementing both directions has a single state.
//
// The state is a word of bits: kEofBit (the input ended), kFailBit (an
// operation failed), kBadBit (the stream lost data or has no buffer) and
// kHardFailBit (the underlying buffer failed). Failures are reported only
// there: no operation throws or returns an error code.
//
//     void SaveCounts(rw::RWvostream& out, long first, long last) {
//       out << first << last;                 // operations chain
//       out.put("tag", 3);
//     }
//     long first = 0, last = 0;
//     in >> first >> last;                    // in is an rw::RWvistream&
//     if (in.fail()) { /* first and last keep the values they had */ }
//
// Counts of elements are std::size_t throughout.
#ifndef RWSTREAM_VSTREAM_H
#define RWSTREAM_VSTREAM_H

#include <cstddef>

#include "zelutils/export.h"

namespace rw {

// The bits of the stream state, as rdstate() reports them.
inline constexpr int kEofBit = 0x01;
inline constexpr int kFailBit = 0x02;
inline constexpr int kBadBit = 0x04;
inline constexpr int kHardFailBit = 0x80;

// The state of a typed stream.
class ZELUTL16_API RWvios {
 public:
  virtual ~RWvios() = default;

  // Nonzero when the end-of-file bit is set.
  [[nodiscard]] virtual int eof() const = 0;
  // Nonzero when the fail, bad or hard-failure bit is set.
  [[nodiscard]] virtual int fail() const = 0;
  // Nonzero when the bad or hard-failure bit is set.
  [[nodiscard]] virtual int bad() const = 0;
  // 1 when no state bit is set, else 0.
  [[nodiscard]] virtual int good() const = 0;
  // The state word.
  [[nodiscard]] virtual int rdstate() const = 0;
  // Replaces the state word with v.
  virtual void clear(int v = 0) = 0;
};

// A stream of typed values to read. Each read either stores a whole value
// or leaves its target as it was and sets the fail bit (and the end-of-file
// bit when the input ran out).
class ZELUTL16_API RWvistream : public virtual RWvios {
 public:
  // The next byte as a value from 0 to 255, or -1 when none can be read.
  virtual int get() = 0;

  // Read one value into c.
  virtual RWvistream& get(char& c) = 0;
  virtual RWvistream& get(wchar_t& c) = 0;
  virtual RWvistream& get(unsigned char& c) = 0;

  // Reads n bytes into [p, p + n).
  virtual RWvistream& get(char* p, std::size_t n) = 0;

  // Read n values into [p, p + n).
  virtual RWvistream& get(signed char* p, std::size_t n) = 0;
  virtual RWvistream& get(unsigned char* p, std::size_t n) = 0;
  virtual RWvistream& get(wchar_t* p, std::size_t n) = 0;
  virtual RWvistream& get(short* p, std::size_t n) = 0;
  virtual RWvistream& get(unsigned short* p, std::size_t n) = 0;
  virtual RWvistream& get(int* p, std::size_t n) = 0;
  virtual RWvistream& get(unsigned int* p, std::size_t n) = 0;
  virtual RWvistream& get(long* p, std::size_t n) = 0;
  virtual RWvistream& get(unsigned long* p, std::size_t n) = 0;
  virtual RWvistream& get(long long* p, std::size_t n) = 0;
  virtual RWvistream& get(unsigned long long* p, std::size_t n) = 0;
  virtual RWvistream& get(float* p, std::size_t n) = 0;
  virtual RWvistream& get(double* p, std::size_t n) = 0;

  // Reads a string written by operator<<(const char*) into [buf, buf + n):
  // at most n - 1 characters and a terminating zero.
  virtual RWvistream& getString(char* buf, std::size_t n) = 0;

  // Read one value into v.
  virtual RWvistream& operator>>(char& v) = 0;
  virtual RWvistream& operator>>(signed char& v) = 0;
  virtual RWvistream& operator>>(unsigned char& v) = 0;
  virtual RWvistream& operator>>(wchar_t& v) = 0;
  virtual RWvistream& operator>>(short& v) = 0;
  virtual RWvistream& operator>>(unsigned short& v) = 0;
  virtual RWvistream& operator>>(int& v) = 0;
  virtual RWvistream& operator>>(unsigned int& v) = 0;
  virtual RWvistream& operator>>(long& v) = 0;
  virtual RWvistream& operator>>(unsigned long& v) = 0;
  virtual RWvistream& operator>>(long long& v) = 0;
  virtual RWvistream& operator>>(unsigned long long& v) = 0;
  virtual RWvistream& operator>>(float& v) = 0;
  virtual RWvistream& operator>>(double& v) = 0;
};

// A stream of typed values to write. A value that the stream cannot
// represent sets the fail bit and writes nothing.
class ZELUTL16_API RWvostream : public virtual RWvios {
 public:
  // Writes the zero-terminated string s in a form that getString reads.
  virtual RWvostream& operator<<(const char* s) = 0;

  // Write the value v.
  virtual RWvostream& operator<<(char v) = 0;
  virtual RWvostream& operator<<(signed char v) = 0;
  virtual RWvostream& operator<<(unsigned char v) = 0;
  virtual RWvostream& operator<<(wchar_t v) = 0;
  virtual RWvostream& operator<<(short v) = 0;
  virtual RWvostream& operator<<(unsigned short v) = 0;
  virtual RWvostream& operator<<(int v) = 0;
  virtual RWvostream& operator<<(unsigned int v) = 0;
  virtual RWvostream& operator<<(long v) = 0;
  virtual RWvostream& operator<<(unsigned long v) = 0;
  virtual RWvostream& operator<<(long long v) = 0;
  virtual RWvostream& operator<<(unsigned long long v) = 0;
  virtual RWvostream& operator<<(float v) = 0;
  virtual RWvostream& operator<<(double v) = 0;

  // Write the value c.
  virtual RWvostream& put(char c) = 0;
  virtual RWvostream& put(wchar_t c) = 0;
  virtual RWvostream& put(unsigned char c) = 0;

  // Writes the n bytes of [p, p + n).
  virtual RWvostream& put(const char* p, std::size_t n) = 0;

  // Write the n values of [p, p + n).
  virtual RWvostream& put(const signed char* p, std::size_t n) = 0;
  virtual RWvostream& put(const unsigned char* p, std::size_t n) = 0;
  virtual RWvostream& put(const wchar_t* p, std::size_t n) = 0;
  virtual RWvostream& put(const short* p, std::size_t n) = 0;
  virtual RWvostream& put(const unsigned short* p, std::size_t n) = 0;
  virtual RWvostream& put(const int* p, std::size_t n) = 0;
  virtual RWvostream& put(const unsigned int* p, std::size_t n) = 0;
  virtual RWvostream& put(const long* p, std::size_t n) = 0;
  virtual RWvostream& put(const unsigned long* p, std::size_t n) = 0;
  virtual RWvostream& put(const long long* p, std::size_t n) = 0;
  virtual RWvostream& put(const unsigned long long* p, std::size_t n) = 0;
  virtual RWvostream& put(const float* p, std::size_t n) = 0;
  virtual RWvostream& put(const double* p, std::size_t n) = 0;
};

}  // namespace rw

#endif  // RWSTREAM_VSTREAM_H
