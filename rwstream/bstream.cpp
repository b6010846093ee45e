// SPDX-License-Identifier: MIT
// The binary encoding of every native type, and the byte moves between the
// streams and their buffer.
#include "rwstream/bstream.h"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "zelutils/checked_allocation.h"

namespace rw {
namespace {

// float and double travel as their bit patterns, so these must be the IEEE 754 ones of 4 and 8
// bytes for the encoding to mean the same on each host.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

// The wire size of these types is their sizeof; a host with other sizes would silently write
// another format, so it is refused at compile time.
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8);

// The bytes that a T takes: its size in memory, except for long and unsigned
// long (4 bytes, whatever their size here) and wchar_t (one UTF-16 unit).
template <class T>
constexpr std::size_t kWireSize = std::same_as<T, wchar_t> ? 2
                                  : std::same_as<T, long> || std::same_as<T, unsigned long>
                                      ? 4
                                      : sizeof(T);

// An N other than 1, 2 or 4 falls through to the 64-bit type.
template <std::size_t N>
using UnsignedOfSize = std::conditional_t<
    N == 1, std::uint8_t,
    std::conditional_t<N == 2, std::uint16_t,
                       std::conditional_t<N == 4, std::uint32_t, std::uint64_t>>>;

// The integer whose little-endian bytes carry a T: signed for the signed
// integer types, unsigned for the others (wchar_t, and the IEEE 754 bits of
// float and double).
template <class T>
using Wire =
    std::conditional_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::same_as<T, wchar_t>,
                       std::make_signed_t<UnsignedOfSize<kWireSize<T>>>,
                       UnsignedOfSize<kWireSize<T>>>;

// The bytes of a T in memory are its wire bytes, so arrays of T move as they are.
template <class T>
constexpr bool kSameInMemory = std::endian::native == std::endian::little &&
                               sizeof(T) == kWireSize<T>;

// Every value of T has a wire form.
template <class T>
constexpr bool kAlwaysFits = std::is_floating_point_v<T> ||
                             (sizeof(T) == kWireSize<T> &&
                              std::is_signed_v<T> == std::is_signed_v<Wire<T>>);

// Only types wider in memory than on the wire, or of other signedness, need a test. Where long has
// 8 bytes, 2147483647 fits and 2147483648 does not; where wchar_t has 4, a value above 65535 does
// not fit and is not split into two units.
template <class T>
bool Fits(T v) {
  if constexpr (kAlwaysFits<T>) {
    return true;
  } else {
    using Widest = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    // std::in_range does not accept character types, so wchar_t has to be converted to a plain
    // integer first. Widest keeps the signedness of T, so a negative value stays negative and is
    // tested as such.
    return std::in_range<Wire<T>>(static_cast<Widest>(v));
  }
}

// Stores the wire form of v, which must fit, in [out, out + kWireSize<T>).
template <class T>
void Encode(T v, unsigned char* out) {
  using Bits = std::make_unsigned_t<Wire<T>>;
  Bits bits;
  // Integers pass through Wire<T> and then its unsigned twin, which keeps the two's complement
  // bits: the short -2 becomes 0xFFFE and is stored as the bytes FE FF.
  if constexpr (std::is_floating_point_v<T>)
    bits = std::bit_cast<Bits>(v);
  else
    bits = static_cast<Bits>(static_cast<Wire<T>>(v));
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof bits);  // the wire order is the host's
  } else {
    // Lowest byte first whatever the host's order: 0x1234 gives 34 12.
    for (std::size_t i = 0; i < sizeof bits; ++i)
      out[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// The value whose wire form is [in, in + kWireSize<T>).
template <class T>
T Decode(const unsigned char* in) {
  using Bits = std::make_unsigned_t<Wire<T>>;
  Bits bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, in, sizeof bits);
  } else {
    // Shifts of types narrower than int are done in int, hence the casts back to Bits.
    for (std::size_t i = 0; i < sizeof bits; ++i)
      bits = static_cast<Bits>(bits | static_cast<Bits>(Bits{in[i]} << (8 * i)));
  }
  // Going through the signed Wire<T> extends the sign: the bytes FF FF FF FF read as a long give
  // -1, and read as an unsigned long 4294967295.
  if constexpr (std::is_floating_point_v<T>)
    return std::bit_cast<T>(bits);
  else
    return static_cast<T>(static_cast<Wire<T>>(bits));
}

}  // namespace

// ---- RWios ----

void RWios::Attach(std::streambuf* b) {
  // The state is replaced, not added to, so flags left from an earlier buffer are dropped.
  buffer_ = b;
  state_ = b != nullptr ? 0 : kBadBit;
}

// The buffer's virtual functions may throw. Here that turns into kHardFailBit, and the caller
// returns the value it had set before the call, such as end-of-file or -1, so the noexcept
// functions below can keep their promise.
template <class Call>
void RWios::Guard(Call call) noexcept {
  try {
    call();
  } catch (...) {
    state_ |= kHardFailBit;
  }
}

// Repeats step, which is given the bytes done so far and the most to move next, until n bytes have
// moved or a step moves nothing. The result may be less than n; as done lives outside the guarded
// call, bytes moved before an exception are still counted.
template <class Step>
std::size_t RWios::Transfer(std::size_t n, Step step) noexcept {
  // A size_t can exceed what std::streamsize holds, and would turn negative in the conversion, so
  // larger requests are split.
  constexpr auto kLargestStep =
      static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
  std::size_t done = 0;
  Guard([&] {
    while (done < n) {
      const std::streamsize moved =
          step(done, static_cast<std::streamsize>(std::min(n - done, kLargestStep)));
      // Stopping on zero as well as on a negative count keeps an exhausted buffer from looping
      // forever.
      if (moved <= 0) break;
      done += static_cast<std::size_t>(moved);
    }
  });
  return done;
}

// in_avail may answer -1 for a buffer that knows it has no more; that counts as 0 here, as does an
// exception.
std::size_t RWios::Available() noexcept {
  std::streamsize available = 0;
  Guard([&] { available = buffer_->in_avail(); });
  return available > 0 ? static_cast<std::size_t>(available) : 0;
}

std::size_t RWios::Take(void* p, std::size_t n) noexcept {
  auto* bytes = static_cast<char*>(p);
  return Transfer(n, [&](std::size_t done, std::streamsize count) {
    return buffer_->sgetn(bytes + done, count);
  });
}

std::size_t RWios::Give(const void* p, std::size_t n) noexcept {
  const auto* bytes = static_cast<const char*>(p);
  return Transfer(n, [&](std::size_t done, std::streamsize count) {
    return buffer_->sputn(bytes + done, count);
  });
}

// End-of-file is returned both when the buffer is dry and when it threw; only kHardFailBit in the
// state tells them apart.
int RWios::TakeByte() noexcept {
  int c = std::char_traits<char>::eof();
  Guard([&] { c = buffer_->sbumpc(); });
  return c;
}

int RWios::PeekByte() noexcept {
  int c = std::char_traits<char>::eof();
  Guard([&] { c = buffer_->sgetc(); });
  return c;
}

// Returns -1 when the buffer refuses to move. That alone sets no state bit, so the caller has to
// check the result; an exception also sets kHardFailBit.
std::streamoff RWios::Seek(std::streamoff off, std::ios::seekdir dir,
                           std::ios::openmode which) noexcept {
  std::streamoff at = -1;
  Guard([&] { at = std::streamoff(buffer_->pubseekoff(off, dir, which)); });
  return at;
}

std::streamoff RWios::SeekTo(std::streamoff pos, std::ios::openmode which) noexcept {
  std::streamoff at = -1;
  Guard([&] { at = std::streamoff(buffer_->pubseekpos(pos, which)); });
  return at;
}

// ---- RWbistream ----

RWbistream::RWbistream(std::istream& s) : RWbistream(s.rdbuf()) {}

// The std::istream constructor ends here too: only the buffer is shared, and that stream's own
// state flags are neither read nor updated.
RWbistream::RWbistream(std::streambuf* b) { Attach(b); }

void RWbistream::Shortfall() {
  // A buffer that threw has failed; only a buffer that ran dry is at the end.
  AddState((State() & kHardFailBit) != 0 ? kFailBit : kEofBit | kFailBit);
}

bool RWbistream::ReadBytes(void* p, std::size_t n) noexcept {
  if (!Begin()) return false;
  // Bytes go directly to p only if the buffer reports at least n at hand. Otherwise they are
  // staged, so that an input ending early leaves p untouched.
  if (n <= Available() ? Take(p, n) == n : ReadBytesStaged(p, n)) return true;
  Shortfall();
  return false;
}

// Up to 16 bytes are staged on the stack, more on the heap. Sets no end-of-file state itself;
// ReadBytes does that when this returns false.
bool RWbistream::ReadBytesStaged(void* p, std::size_t n) noexcept {
  unsigned char small[16];
  std::unique_ptr<unsigned char[]> large;
  unsigned char* staged = small;
  if (n > sizeof small) {
    large = zel::detail::MakeUniqueArrayForOverwrite<unsigned char>(n);
    staged = large.get();
  }
  // Leaving before the copy keeps p as it was, but the bytes already taken are gone from the
  // buffer.
  if (Take(staged, n) != n) return false;
  std::memcpy(p, staged, n);
  return true;
}

template <BinaryValue T>
RWvistream& RWbistream::Read(T& v) {
  // Gathered aside, so that a value cut short leaves v as it was, whatever
  // the buffer promises.
  if (!Begin()) return *this;
  unsigned char bytes[kWireSize<T>];
  if (Take(bytes, sizeof bytes) == sizeof bytes)
    v = Decode<T>(bytes);
  else
    Shortfall();
  return *this;
}

template <BinaryValue T>
RWvistream& RWbistream::Read(T* p, std::size_t n) {
  // A wire form is never wider than its value, so the wire bytes fit in the
  // array itself; they are read to its front and widened in place.
  static_assert(kWireSize<T> <= sizeof(T));
  // For three longs of 8 bytes, 12 wire bytes land at the front. p[2] is decoded from bytes 8 to
  // 11 and stored in 16 to 23, then p[1] from 4 to 7 into 8 to 15, then p[0]. Going upward,
  // storing p[0] would overwrite the bytes of p[1] before they were decoded.
  auto* bytes = reinterpret_cast<unsigned char*>(p);
  if (!ReadBytes(bytes, n * kWireSize<T>) || kSameInMemory<T>) return *this;
  // From the last element down: element i covers only the wire bytes of
  // elements i and above, which are decoded by the time it is stored.
  for (std::size_t i = n; i-- > 0;) p[i] = Decode<T>(bytes + i * kWireSize<T>);
  return *this;
}

// A byte comes back as 0 to 255, so 0xFF is 255 and cannot be mistaken for end-of-file.
int RWbistream::get() {
  if (!Begin()) return std::char_traits<char>::eof();
  const int c = TakeByte();
  if (c == std::char_traits<char>::eof()) Shortfall();
  return c;
}

RWvistream& RWbistream::getString(char* buf, std::size_t n) {
  // Not even the terminator would fit, so buf is not touched.
  if (n == 0) {
    AddState(kFailBit);
    return *this;
  }
  // Done before Begin, so that a refused read still leaves an empty string.
  buf[0] = '\0';
  if (!Begin()) return *this;
  std::size_t count = 0;
  for (;;) {
    // Peeked rather than taken, so that a character with no room left stays in the stream for the
    // next read.
    const int c = PeekByte();
    // The state is checked too because the TakeByte at the bottom of the loop may have thrown
    // after a good peek.
    if (c == std::char_traits<char>::eof() || State() != 0) {
      Shortfall();
      buf[0] = '\0';
      return *this;
    }
    if (c == 0) {
      TakeByte();
      break;
    }
    // Comes after the test for the terminator: with n = 4, "abc" fits and its terminator is
    // consumed, while "abcd" stops with "abc" stored, d unread and no failure set.
    if (count + 1 == n) break;
    buf[count++] = static_cast<char>(TakeByte());
  }
  buf[count] = '\0';
  return *this;
}

// Read is a template defined in this file, so these overloads are what instantiates it for each
// type. Unlike get() without arguments, they report a failure through the state alone.
RWvistream& RWbistream::get(char& c) { return Read(c); }
RWvistream& RWbistream::get(wchar_t& c) { return Read(c); }
RWvistream& RWbistream::get(unsigned char& c) { return Read(c); }
RWvistream& RWbistream::get(char* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(signed char* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(unsigned char* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(wchar_t* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(short* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(unsigned short* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(int* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(unsigned int* p, std::size_t n) { return Read(p, n); }
// Takes 4 * n bytes from the stream, also where the array itself occupies 8 * n.
RWvistream& RWbistream::get(long* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(unsigned long* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(long long* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(unsigned long long* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(float* p, std::size_t n) { return Read(p, n); }
RWvistream& RWbistream::get(double* p, std::size_t n) { return Read(p, n); }

RWvistream& RWbistream::operator>>(char& v) { return Read(v); }
RWvistream& RWbistream::operator>>(signed char& v) { return Read(v); }
RWvistream& RWbistream::operator>>(unsigned char& v) { return Read(v); }
RWvistream& RWbistream::operator>>(wchar_t& v) { return Read(v); }
RWvistream& RWbistream::operator>>(short& v) { return Read(v); }
RWvistream& RWbistream::operator>>(unsigned short& v) { return Read(v); }
RWvistream& RWbistream::operator>>(int& v) { return Read(v); }
RWvistream& RWbistream::operator>>(unsigned int& v) { return Read(v); }
RWvistream& RWbistream::operator>>(long& v) { return Read(v); }
RWvistream& RWbistream::operator>>(unsigned long& v) { return Read(v); }
RWvistream& RWbistream::operator>>(long long& v) { return Read(v); }
RWvistream& RWbistream::operator>>(unsigned long long& v) { return Read(v); }
RWvistream& RWbistream::operator>>(float& v) { return Read(v); }
RWvistream& RWbistream::operator>>(double& v) { return Read(v); }

// ---- RWbostream ----

RWbostream::RWbostream(std::ostream& s) : RWbostream(s.rdbuf()) {}

RWbostream::RWbostream(std::streambuf* b) { Attach(b); }

// A short write sets kBadBit, but the bytes the buffer did accept stay written.
void RWbostream::WriteBytes(const void* p, std::size_t n) noexcept {
  if (Give(p, n) != n) AddState(kBadBit);
}

template <BinaryValue T>
RWvostream& RWbostream::Write(T v) {
  if (!Begin()) return *this;
  // Checked before anything is encoded, so a refused value adds no bytes to the output.
  if (!Fits(v)) {
    AddState(kFailBit);
    return *this;
  }
  unsigned char bytes[kWireSize<T>];
  Encode(v, bytes);
  WriteBytes(bytes, sizeof bytes);
  return *this;
}

template <BinaryValue T>
RWvostream& RWbostream::Write(const T* p, std::size_t n) {
  if (!Begin()) return *this;
  if constexpr (!kAlwaysFits<T>) {
    // The whole array is checked before the first byte goes out: one element that does not fit
    // refuses all of them.
    if (!std::all_of(p, p + n, Fits<T>)) {
      AddState(kFailBit);
      return *this;
    }
  }
  if constexpr (kSameInMemory<T>) {
    WriteBytes(p, n * kWireSize<T>);
  } else {
    // Encoded a slice at a time, each slice handed over in one piece.
    constexpr std::size_t kSlice = 1024;
    unsigned char bytes[kSlice * kWireSize<T>];
    // 2500 elements go out as slices of 1024, 1024 and 452. Testing the state ends the loop once a
    // slice could not be written in full.
    for (std::size_t done = 0; done < n && State() == 0;) {
      const std::size_t count = std::min(kSlice, n - done);
      for (std::size_t i = 0; i < count; ++i) Encode(p[done + i], bytes + i * kWireSize<T>);
      WriteBytes(bytes, count * kWireSize<T>);
      done += count;
    }
  }
  return *this;
}

// The terminating zero is written as well, which is where getString stops: "ab" takes 3 bytes. s
// must point to a terminated string.
RWvostream& RWbostream::operator<<(const char* s) {
  if (Begin()) WriteBytes(s, std::strlen(s) + 1);
  return *this;
}

RWvostream& RWbostream::operator<<(char v) { return Write(v); }
RWvostream& RWbostream::operator<<(signed char v) { return Write(v); }
RWvostream& RWbostream::operator<<(unsigned char v) { return Write(v); }
RWvostream& RWbostream::operator<<(wchar_t v) { return Write(v); }
RWvostream& RWbostream::operator<<(short v) { return Write(v); }
RWvostream& RWbostream::operator<<(unsigned short v) { return Write(v); }
// Binary, not text: 5 is written as 05 00 00 00.
RWvostream& RWbostream::operator<<(int v) { return Write(v); }
RWvostream& RWbostream::operator<<(unsigned int v) { return Write(v); }
RWvostream& RWbostream::operator<<(long v) { return Write(v); }
RWvostream& RWbostream::operator<<(unsigned long v) { return Write(v); }
RWvostream& RWbostream::operator<<(long long v) { return Write(v); }
RWvostream& RWbostream::operator<<(unsigned long long v) { return Write(v); }
RWvostream& RWbostream::operator<<(float v) { return Write(v); }
RWvostream& RWbostream::operator<<(double v) { return Write(v); }

RWvostream& RWbostream::put(char c) { return Write(c); }
RWvostream& RWbostream::put(wchar_t c) { return Write(c); }
RWvostream& RWbostream::put(unsigned char c) { return Write(c); }
// Writes exactly n bytes and adds no terminator, unlike operator<< for a string.
RWvostream& RWbostream::put(const char* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const signed char* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const unsigned char* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const wchar_t* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const short* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const unsigned short* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const int* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const unsigned int* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const long* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const unsigned long* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const long long* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const unsigned long long* p, std::size_t n) { return Write(p, n); }
// The bits are kept as they are, so -0.0 stays distinct from 0.0.
RWvostream& RWbostream::put(const float* p, std::size_t n) { return Write(p, n); }
RWvostream& RWbostream::put(const double* p, std::size_t n) { return Write(p, n); }

}  // namespace rw
