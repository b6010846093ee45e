// SPDX-License-Identifier: MIT
// Binary typed streams over any std::streambuf: a std::stringbuf, a
// std::filebuf, or a buffer of the caller's own.
//
// RWbostream writes each value as fixed-width little-endian bytes, the same
// on every host, and RWbistream reads them back:
//
//   char, signed char, unsigned char   1 byte
//   short, unsigned short              2 bytes
//   wchar_t                            2 bytes, one UTF-16 unit
//   int, unsigned int                  4 bytes
//   long, unsigned long                4 bytes
//   long long, unsigned long long      8 bytes
//   float, double                      4 and 8 bytes, IEEE 754
//
// An array is its elements in order, with nothing added. A string written by
// operator<<(const char*) is its characters followed by a zero byte. A value
// without a form (a long outside 32 bits, a wchar_t above 0xFFFF) sets the
// fail bit and writes nothing.
//
// Reads and writes go straight to the buffer; several bytes go in one sgetn
// or sputn call. A read that runs out of input sets kEofBit and kFailBit and
// leaves its target unchanged, arrays included: when the buffer does not
// promise all the bytes of a read (its in_avail() is smaller), they are
// gathered aside before they are stored. A write that the buffer does
// not take whole sets kBadBit. An exception thrown by the buffer is caught
// and sets kHardFailBit. While any state bit is set, reads and writes leave
// the buffer alone and set kFailBit; clear() resumes.
//
//     std::stringbuf bytes;
//     rw::RWbostream out(&bytes);
//     out << 42L << 2.5;                      // 4 + 8 bytes
//     rw::RWbistream in(&bytes);
//     long n = 0; double d = 0;
//     in >> n >> d;                           // n == 42, d == 2.5
//
// To watch the calls that a reader makes, derive from RWbistream (or
// RWbostream) and override the operations of interest, calling the base.
#ifndef RWSTREAM_BSTREAM_H
#define RWSTREAM_BSTREAM_H

#include <concepts>
#include <cstddef>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>

#include "rwstream/vstream.h"
#include "zelutils/export.h"

namespace rw {

// The native types that the binary streams carry.
template <class T>
concept BinaryValue = std::same_as<T, char> || std::same_as<T, signed char> ||
    std::same_as<T, unsigned char> || std::same_as<T, wchar_t> || std::same_as<T, short> ||
    std::same_as<T, unsigned short> || std::same_as<T, int> || std::same_as<T, unsigned int> ||
    std::same_as<T, long> || std::same_as<T, unsigned long> || std::same_as<T, long long> ||
    std::same_as<T, unsigned long long> || std::same_as<T, float> || std::same_as<T, double>;

// The part that the input and output sides of a stream share: the buffer and
// the state word, with the state operations of RWvios.
class ZELUTL16_API RWios : public virtual RWvios {
 public:
  RWios(const RWios&) = delete;
  RWios& operator=(const RWios&) = delete;
  ~RWios() override = default;

  [[nodiscard]] int eof() const noexcept override { return state_ & kEofBit; }
  [[nodiscard]] int fail() const noexcept override {
    return state_ & (kFailBit | kBadBit | kHardFailBit);
  }
  [[nodiscard]] int bad() const noexcept override { return state_ & (kBadBit | kHardFailBit); }
  [[nodiscard]] int good() const noexcept override { return state_ == 0 ? 1 : 0; }
  [[nodiscard]] int rdstate() const noexcept override { return state_; }
  // Replaces the state with v; a stream without a buffer keeps kBadBit.
  void clear(int v = 0) override { state_ = buffer_ != nullptr ? v : v | kBadBit; }

  // The buffer that the stream reads and writes; null when it has none.
  [[nodiscard]] std::streambuf* rdbuf() const noexcept { return buffer_; }

 protected:
  RWios() = default;

  // Makes b the buffer and resets the state: to 0, or to kBadBit when b is null.
  void Attach(std::streambuf* b);

  int State() const { return state_; }
  void AddState(int bits) { state_ |= bits; }
  // True when an operation may start, that is when no state bit is set;
  // otherwise sets kFailBit.
  bool Begin() {
    if (state_ == 0) return true;
    state_ |= kFailBit;
    return false;
  }

  // The calls on the buffer. An exception from the buffer sets kHardFailBit
  // and goes no further. They are made only on a stream that is not bad, so
  // the buffer is never null here.

  // The bytes that the buffer promises to deliver, or 0 when it cannot tell.
  std::size_t Available() noexcept;
  // Moves up to n bytes from the buffer into p, repeating sgetn while the
  // buffer makes progress; returns the number moved.
  std::size_t Take(void* p, std::size_t n) noexcept;
  // Moves up to n bytes from p into the buffer, repeating sputn while the
  // buffer makes progress; returns the number moved.
  std::size_t Give(const void* p, std::size_t n) noexcept;
  // The next byte (0 to 255), consumed, or -1 at the end of the input.
  int TakeByte() noexcept;
  // The next byte (0 to 255), left in the buffer, or -1 at the end of the input.
  int PeekByte() noexcept;
  // The buffer's seekoff(off, dir, which) and seekpos(pos, which): the new
  // position, or -1.
  std::streamoff Seek(std::streamoff off, std::ios::seekdir dir, std::ios::openmode which) noexcept;
  std::streamoff SeekTo(std::streamoff pos, std::ios::openmode which) noexcept;

 private:
  // Runs call, which calls the buffer; an exception sets kHardFailBit.
  template <class Call>
  void Guard(Call call) noexcept;
  // Runs step(done, count) until n bytes are moved or a step moves none.
  template <class Step>
  std::size_t Transfer(std::size_t n, Step step) noexcept;

  std::streambuf* buffer_ = nullptr;
  int state_ = kBadBit;  // kBadBit as long as there is no buffer
};

// Reads the binary form of every value from a buffer.
class ZELUTL16_API RWbistream : public RWvistream, public virtual RWios {
 public:
  // The stream reads from the buffer of s; s's own state is never consulted.
  explicit RWbistream(std::istream& s);
  explicit RWbistream(std::streambuf* b);
  ~RWbistream() override = default;

  int get() override;
  RWvistream& get(char& c) override;
  RWvistream& get(wchar_t& c) override;
  RWvistream& get(unsigned char& c) override;
  RWvistream& get(char* p, std::size_t n) override;
  RWvistream& get(signed char* p, std::size_t n) override;
  RWvistream& get(unsigned char* p, std::size_t n) override;
  RWvistream& get(wchar_t* p, std::size_t n) override;
  RWvistream& get(short* p, std::size_t n) override;
  RWvistream& get(unsigned short* p, std::size_t n) override;
  RWvistream& get(int* p, std::size_t n) override;
  RWvistream& get(unsigned int* p, std::size_t n) override;
  RWvistream& get(long* p, std::size_t n) override;
  RWvistream& get(unsigned long* p, std::size_t n) override;
  RWvistream& get(long long* p, std::size_t n) override;
  RWvistream& get(unsigned long long* p, std::size_t n) override;
  RWvistream& get(float* p, std::size_t n) override;
  RWvistream& get(double* p, std::size_t n) override;

  // Reads a string and its zero byte into buf. At most n - 1 characters are
  // stored, then a zero; of a longer string the rest, zero byte included,
  // stays in the stream. When the input ends before the zero byte, buf holds
  // an empty string. With n = 0 there is no room even for the zero: nothing
  // is read or stored and kFailBit is set.
  RWvistream& getString(char* buf, std::size_t n) override;

  RWvistream& operator>>(char& v) override;
  RWvistream& operator>>(signed char& v) override;
  RWvistream& operator>>(unsigned char& v) override;
  RWvistream& operator>>(wchar_t& v) override;
  RWvistream& operator>>(short& v) override;
  RWvistream& operator>>(unsigned short& v) override;
  RWvistream& operator>>(int& v) override;
  RWvistream& operator>>(unsigned int& v) override;
  RWvistream& operator>>(long& v) override;
  RWvistream& operator>>(unsigned long& v) override;
  RWvistream& operator>>(long long& v) override;
  RWvistream& operator>>(unsigned long long& v) override;
  RWvistream& operator>>(float& v) override;
  RWvistream& operator>>(double& v) override;

 private:
  template <BinaryValue T>
  RWvistream& Read(T& v);
  template <BinaryValue T>
  RWvistream& Read(T* p, std::size_t n);

  // Fills [p, p + n) from the buffer and returns true, or sets the state and
  // returns false with [p, p + n) unchanged.
  bool ReadBytes(void* p, std::size_t n) noexcept;
  // Gathers the n bytes aside before storing them in p, for a buffer that
  // does not promise them all.
  bool ReadBytesStaged(void* p, std::size_t n) noexcept;
  // Records a read that got less than it needed.
  void Shortfall();
};

// Writes the binary form of every value to a buffer.
class ZELUTL16_API RWbostream : public RWvostream, public virtual RWios {
 public:
  // The stream writes to the buffer of s; s's own state is never consulted.
  explicit RWbostream(std::ostream& s);
  explicit RWbostream(std::streambuf* b);
  ~RWbostream() override = default;

  // Writes the characters of s and a zero byte.
  RWvostream& operator<<(const char* s) override;

  RWvostream& operator<<(char v) override;
  RWvostream& operator<<(signed char v) override;
  RWvostream& operator<<(unsigned char v) override;
  RWvostream& operator<<(wchar_t v) override;
  RWvostream& operator<<(short v) override;
  RWvostream& operator<<(unsigned short v) override;
  RWvostream& operator<<(int v) override;
  RWvostream& operator<<(unsigned int v) override;
  RWvostream& operator<<(long v) override;
  RWvostream& operator<<(unsigned long v) override;
  RWvostream& operator<<(long long v) override;
  RWvostream& operator<<(unsigned long long v) override;
  RWvostream& operator<<(float v) override;
  RWvostream& operator<<(double v) override;

  RWvostream& put(char c) override;
  RWvostream& put(wchar_t c) override;
  RWvostream& put(unsigned char c) override;
  RWvostream& put(const char* p, std::size_t n) override;
  RWvostream& put(const signed char* p, std::size_t n) override;
  RWvostream& put(const unsigned char* p, std::size_t n) override;
  RWvostream& put(const wchar_t* p, std::size_t n) override;
  RWvostream& put(const short* p, std::size_t n) override;
  RWvostream& put(const unsigned short* p, std::size_t n) override;
  RWvostream& put(const int* p, std::size_t n) override;
  RWvostream& put(const unsigned int* p, std::size_t n) override;
  RWvostream& put(const long* p, std::size_t n) override;
  RWvostream& put(const unsigned long* p, std::size_t n) override;
  RWvostream& put(const long long* p, std::size_t n) override;
  RWvostream& put(const unsigned long long* p, std::size_t n) override;
  RWvostream& put(const float* p, std::size_t n) override;
  RWvostream& put(const double* p, std::size_t n) override;

 private:
  template <BinaryValue T>
  RWvostream& Write(T v);
  template <BinaryValue T>
  RWvostream& Write(const T* p, std::size_t n);

  // Hands [p, p + n) to the buffer, after Begin; sets kBadBit when the
  // buffer does not take all of it.
  void WriteBytes(const void* p, std::size_t n) noexcept;
};

}  // namespace rw

#endif  // RWSTREAM_BSTREAM_H
