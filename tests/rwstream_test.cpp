// SPDX-License-Identifier: MIT
// The binary streams: the bytes of every type, round trips of values and
// arrays, values without a form, input that ends early, the state word, and
// buffers that move one byte at a time, refuse or throw. Then the binary
// file: its modes, one position for reads and writes, its end and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rwstream/bstream.h"
#include "rwstream/rwfile.h"
#include "support/scratch_folder.h"
#include "support/stream_testing.h"

namespace {

using zel::testing::Bytes;
using zel::testing::ForEachSource;
using zel::testing::TrickleBuffer;

// A read that runs out of input sets both bits at once; taking the last byte exactly sets neither.
constexpr int kEofAndFail = rw::kEofBit | rw::kFailBit;

// Compares object bytes instead of using ==, because == calls a NaN unequal to itself and calls
// -0.0 equal to 0.0. Use it only for types without padding, such as the arithmetic types here.
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Returns the bytes that operator<< writes for one value. T is deduced by value, so a literal such
// as "abc" arrives as const char* and takes the string form.
template <class T>
std::string FormOf(T value) {
  std::stringbuf buffer;
  rw::RWbostream out(&buffer);
  out << value;
  // A non-fatal EXPECT is required here: ASSERT returns void and would not compile in a function
  // that returns a string.
  EXPECT_EQ(out.rdstate(), 0);
  return buffer.str();
}

// Runs write on a stream over each kind of buffer and expects the bytes.
template <class Write>
void ExpectWritten(const std::string& expected, Write write) {
  {
    SCOPED_TRACE("std::stringbuf");
    std::stringbuf buffer;
    rw::RWbostream out(&buffer);
    write(out);
    EXPECT_EQ(out.rdstate(), 0);
    EXPECT_EQ(buffer.str(), expected);
  }
  {
    SCOPED_TRACE("a byte per call");
    // The write callback runs a second time on this buffer, so it must produce the same bytes on
    // every run and must not use up what it captures.
    TrickleBuffer buffer;
    rw::RWbostream out(&buffer);
    write(out);
    EXPECT_EQ(out.rdstate(), 0);
    EXPECT_EQ(buffer.output, expected);
  }
}

// Checks one value in both directions: it is written and compared with the listed bytes, then read
// back from each kind of source built from those same bytes.
template <class T>
void ExpectForm(const char* what, T value, std::initializer_list<int> bytes) {
  SCOPED_TRACE(what);
  const std::string form = Bytes(bytes);
  EXPECT_EQ(FormOf(value), form);
  ForEachSource<rw::RWbistream>(form, [&](rw::RWbistream& in) {
    T back{};
    in >> back;
    // The state has to be checked before the get() below, since that call runs into the end on
    // purpose and sets bits.
    EXPECT_EQ(in.rdstate(), 0);
    EXPECT_TRUE(SameBits(back, value));
    EXPECT_EQ(in.get(), -1) << "the form has more bytes than expected";
  });
}

// The expected bytes are spelled out by hand, so a mistake made alike in writing and reading still
// shows. Round trips alone would miss it.
TEST(BinaryForm, EveryTypeHasItsFixedLittleEndianBytes) {
  ExpectForm("char", 'A', {0x41});
  ExpectForm("char above 127", '\xE9', {0xE9});
  ExpectForm("signed char", static_cast<signed char>(-2), {0xFE});
  ExpectForm("unsigned char", static_cast<unsigned char>(0xAB), {0xAB});
  ExpectForm("short", static_cast<short>(0x1234), {0x34, 0x12});
  ExpectForm("negative short", static_cast<short>(-2), {0xFE, 0xFF});
  ExpectForm("unsigned short", static_cast<unsigned short>(0xFFFE), {0xFE, 0xFF});
  // A wchar_t takes two bytes on the wire, whatever its size in memory: 0x20AC becomes AC 20.
  ExpectForm("wchar_t", L'\u20AC', {0xAC, 0x20});
  ExpectForm("largest wchar_t", static_cast<wchar_t>(0xFFFF), {0xFF, 0xFF});
  ExpectForm("int", 0x12345678, {0x78, 0x56, 0x34, 0x12});
  ExpectForm("negative int", -2, {0xFE, 0xFF, 0xFF, 0xFF});
  ExpectForm("unsigned int", 0x89ABCDEFu, {0xEF, 0xCD, 0xAB, 0x89});
  // A long takes four bytes on the wire, the same as an int, even where it has eight in memory.
  ExpectForm("long", -2L, {0xFE, 0xFF, 0xFF, 0xFF});
  ExpectForm("smallest long", static_cast<long>(INT32_MIN), {0x00, 0x00, 0x00, 0x80});
  ExpectForm("largest long", static_cast<long>(INT32_MAX), {0xFF, 0xFF, 0xFF, 0x7F});
  ExpectForm("largest unsigned long", 0xFFFFFFFFul, {0xFF, 0xFF, 0xFF, 0xFF});
  ExpectForm("long long", 0x0102030405060708LL, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
  ExpectForm("negative long long", -2LL, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ExpectForm("unsigned long long", 0xFEDCBA9876543210ULL,
             {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
  ExpectForm("float", 1.0f, {0x00, 0x00, 0x80, 0x3F});
  // -2.5f is -1.25 * 2^1: sign 1, exponent 128 and fraction 0.25 give 0xC0200000, stored lowest
  // byte first.
  ExpectForm("negative float", -2.5f, {0x00, 0x00, 0x20, 0xC0});
  ExpectForm("double", 1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
  // Only the sign bit is set, so this passes only if the bits are carried over and not just the
  // numeric value.
  ExpectForm("negative zero", -0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80});
  ExpectForm("NaN", std::numeric_limits<double>::quiet_NaN(),
             {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F});
}

// The argument type selects the width, so the chain moves 1 + 2 + 1 bytes. Each call returns the
// stream, which is what lets them be chained.
TEST(BinaryForm, GetAndPutOfOneCharacterAreTheOperators) {
  ExpectWritten(Bytes({0x41, 0xAC, 0x20, 0xFF}), [](rw::RWbostream& out) {
    out.put('A').put(L'\u20AC').put(static_cast<unsigned char>(0xFF));
  });
  ForEachSource<rw::RWbistream>(Bytes({0x41, 0xAC, 0x20, 0xFF}), [](rw::RWbistream& in) {
    char c = 0;
    wchar_t w = 0;
    unsigned char u = 0;
    in.get(c).get(w).get(u);
    EXPECT_EQ(in.rdstate(), 0);
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(w, L'\u20AC');
    EXPECT_EQ(u, 0xFF);
  });
}

// 0xFF has to come back as 255. If the byte were widened as a signed char it would be -1 and look
// like the end of input.
TEST(BinaryForm, GetReturnsEachByteAsAnUnsignedValueThenMinusOne) {
  ForEachSource<rw::RWbistream>(Bytes({0x00, 0xFF}), [](rw::RWbistream& in) {
    EXPECT_EQ(in.get(), 0x00);
    EXPECT_EQ(in.get(), 0xFF);
    EXPECT_EQ(in.rdstate(), 0) << "reading the last byte is not the end";
    EXPECT_EQ(in.get(), -1);
    EXPECT_EQ(in.rdstate(), kEofAndFail);
  });
}

// ---- Every type, single and in arrays ----

// The values that a T can take on the wire.
template <class T>
struct Limits {
  static constexpr T min = std::numeric_limits<T>::min();
  static constexpr T max = std::numeric_limits<T>::max();
};
// Where long has 64 bits, numeric_limits would give values that do not fit the four wire bytes and
// would fail the write.
template <>
struct Limits<long> {
  static constexpr long min = INT32_MIN;
  static constexpr long max = INT32_MAX;
};
template <>
struct Limits<unsigned long> {
  static constexpr unsigned long min = 0;
  static constexpr unsigned long max = UINT32_MAX;
};
// The range is that of an unsigned 16-bit unit, so no sample is negative or above 0xFFFF even
// where wchar_t is a signed 32-bit type.
template <>
struct Limits<wchar_t> {
  static constexpr wchar_t min = 0;
  static constexpr wchar_t max = 0xFFFF;
};

// n values of T with a wire form, the limits first, then pseudo-random ones
// (for floating types random bit patterns, infinities and NaNs included).
template <class T>
std::vector<T> Samples(std::size_t n) {
  std::vector<T> values;
  if constexpr (!std::is_floating_point_v<T>) values = {Limits<T>::min, Limits<T>::max};
  // The fixed seed makes every run use the same values, so a failure can be repeated. The
  // multiplication below wraps modulo 2^64, which is well defined for unsigned types.
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  while (values.size() < n) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    if constexpr (std::is_floating_point_v<T>) {
      using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
      values.push_back(std::bit_cast<T>(static_cast<Bits>(x)));
    } else {
      // A negative minimum wraps when converted, and the wrap cancels out later. For signed char,
      // low is 2^64 - 128 and span is 127 - low + 1 = 256; an offset of 200 then gives low + 200 =
      // 72.
      const auto low = static_cast<std::uint64_t>(Limits<T>::min);
      // For 64-bit integer types the span is 2^64, which wraps to 0. The next line then uses x
      // whole, because x % 0 is undefined.
      const std::uint64_t span = static_cast<std::uint64_t>(Limits<T>::max) - low + 1;
      values.push_back(static_cast<T>(low + (span == 0 ? x : x % span)));
    }
  }
  // The two limits are already in the list when n is 0 or 1, so it is cut here: n = 1 keeps only
  // the minimum.
  values.resize(n);
  return values;
}

// An empty fixture; it exists so that each typed test below is instantiated once per type in
// BinaryTypes.
template <class T>
class EveryType : public ::testing::Test {};

using BinaryTypes = ::testing::Types<char, signed char, unsigned char, wchar_t, short,
                                     unsigned short, int, unsigned int, long, unsigned long,
                                     long long, unsigned long long, float, double>;
TYPED_TEST_SUITE(EveryType, BinaryTypes);

// The expected bytes of an array are built by joining the forms of its single elements, so bulk
// and single transfers are held to one format.
TYPED_TEST(EveryType, ArraysAreTheirElementsInOrderAndRoundTrip) {
  using T = TypeParam;
  // 3000 elements take several slices where an array is converted.
  for (std::size_t n : {0u, 1u, 5u, 3000u}) {
    SCOPED_TRACE(n);
    const std::vector<T> values = Samples<T>(n);
    std::string form;
    for (T v : values) form += FormOf(v);

    // With n = 0 this expects that no byte is written and that the state stays 0.
    ExpectWritten(form, [&](rw::RWbostream& out) { out.put(values.data(), n); });
    ForEachSource<rw::RWbistream>(form, [&](rw::RWbistream& in) {
      std::vector<T> back(n);
      in.get(back.data(), n);
      EXPECT_EQ(in.rdstate(), 0);
      EXPECT_TRUE(std::equal(back.begin(), back.end(), values.begin(), values.end(), SameBits<T>));
    });
    // Reads the bytes written as an array one element at a time, which shows that the array form
    // carries no length or separator.
    ForEachSource<rw::RWbistream>(form, [&](rw::RWbistream& in) {
      for (T v : values) {
        T back{};
        in >> back;
        // ASSERT leaves only this lambda. It stops at the first mismatch, since after one misread
        // element the rest could fail too and flood the output.
        ASSERT_TRUE(SameBits(back, v));
      }
      EXPECT_EQ(in.rdstate(), 0);
    });
  }
}

TYPED_TEST(EveryType, InputThatEndsEarlyLeavesTheTargetUnchanged) {
  using T = TypeParam;
  // Four samples are taken so that indexes 2 and 3 lie past the two limits and are pseudo-random
  // for every type.
  const std::vector<T> samples = Samples<T>(4);
  const T kept = samples[3];
  const std::string one = FormOf(samples[2]);

  // One byte is missing from the form. For one-byte types that leaves no input at all.
  ForEachSource<rw::RWbistream>(one.substr(0, one.size() - 1), [&](rw::RWbistream& in) {
    T v = kept;
    in >> v;
    EXPECT_EQ(in.rdstate(), kEofAndFail);
    EXPECT_TRUE(SameBits(v, kept));
  });
  // Two elements are complete and the third lacks a byte; for int that is 11 bytes of 12. The read
  // is all or nothing, so even the two complete elements must not reach the array.
  ForEachSource<rw::RWbistream>(one + one + one.substr(0, one.size() - 1), [&](rw::RWbistream& in) {
    std::vector<T> array(3, kept);
    in.get(array.data(), 3);
    EXPECT_EQ(in.rdstate(), kEofAndFail);
    for (const T& v : array) EXPECT_TRUE(SameBits(v, kept));
  });
}

TEST(BinaryForm, ALongBulkReadCutShortLeavesTheTargetUnchanged) {
  // Larger than the first step in which bytes are gathered aside.
  const std::string input(300000, 'x');
  // The input is one byte shorter than the request: 300000 bytes for a target of 300001. Not one
  // of the bytes that did arrive may show in the target.
  ForEachSource<rw::RWbistream>(input, [&](rw::RWbistream& in) {
    std::vector<char> target(input.size() + 1, '-');
    in.get(target.data(), target.size());
    EXPECT_EQ(in.rdstate(), kEofAndFail);
    EXPECT_EQ(target, std::vector<char>(input.size() + 1, '-'));
  });
}

// ---- Values without a form ----

TEST(BinaryForm, ValuesOutsideTheirWireWidthFailTheWriteAndWriteNothing) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. They take the
    // base RWvostream, so the calls go through the interface and not through RWbostream itself.
    void (*write)(rw::RWvostream&);
  };
  static_assert(sizeof(long) > 4, "the cases need a long wider than 32 bits");
  const Case cases[] = {
      {"long above 32 bits", [](rw::RWvostream& s) { s << 0x80000000L; }},
      {"long below 32 bits", [](rw::RWvostream& s) { s << -0x80000001L; }},
      {"unsigned long above 32 bits", [](rw::RWvostream& s) { s << 0x100000000ul; }},
      {"wchar_t above 0xFFFF", [](rw::RWvostream& s) { s << static_cast<wchar_t>(0x10000); }},
      {"negative wchar_t", [](rw::RWvostream& s) { s.put(static_cast<wchar_t>(-1)); }},
      {"one long of an array",
       [](rw::RWvostream& s) {
         // The value that does not fit comes last: 1 and 2 could be written, yet the buffer has to
         // stay empty.
         const long values[] = {1, 2, 0x80000000L};
         s.put(values, 3);
       }},
      {"one unsigned long of an array",
       [](rw::RWvostream& s) {
         const unsigned long values[] = {0x100000000ul, 1};
         s.put(values, 2);
       }},
      {"one wchar_t of an array",
       [](rw::RWvostream& s) {
         // 0x1F600 needs more than 16 bits. It fails the write and is not split into two units.
         const wchar_t values[] = {L'a', static_cast<wchar_t>(0x1F600)};
         s.put(values, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::stringbuf buffer;
    rw::RWbostream out(&buffer);
    c.write(out);
    // Only the fail bit is set: the value was at fault and the buffer still works, so clear() is
    // enough to go on.
    EXPECT_EQ(out.rdstate(), rw::kFailBit);
    EXPECT_EQ(buffer.str(), "");
    out << 1L;
    EXPECT_EQ(buffer.str(), "") << "a failed stream writes nothing until clear()";
    out.clear();
    out << 1L;
    EXPECT_EQ(buffer.str(), Bytes({1, 0, 0, 0}));
  }
}

// ---- Strings ----

TEST(BinaryForm, AStringIsItsCharactersAndAZeroByte) {
  // The explicit length keeps the zero byte, which a std::string made from a bare literal would
  // drop.
  EXPECT_EQ(FormOf("abc"), std::string("abc\0", 4));
  EXPECT_EQ(FormOf(""), std::string("\0", 1));
}

TEST(BinaryForm, GetStringStopsAtTheZeroByteOrTheEndOfTheBuffer) {
  const std::string hello("hello\0more", 10);
  // Each row gives the input, the room, the string stored, the state and the input left over. The
  // room includes the terminating zero, so "hello" needs 6. With 5, "hell" is stored, the state
  // stays 0 and "o" with its zero byte is left for the next read.
  zel::testing::ExpectGetString<rw::RWbistream>({
      {"room to spare", hello, 16, "hello", 0, "more"},
      {"exactly enough room", hello, 6, "hello", 0, "more"},
      {"one short: the zero byte stays", hello, 5, "hell", 0, std::string("o\0more", 6)},
      {"room for the zero only", hello, 1, "", 0, hello},
      {"no room at all: nothing is read or stored", hello, 0, "", rw::kFailBit, hello},
      {"empty string", std::string("\0x", 2), 8, "", 0, "x"},
      {"no zero byte before the end", "abc", 8, "", kEofAndFail, ""},
      {"no input", "", 8, "", kEofAndFail, ""},
  });
}

// ---- The state word ----

TEST(StreamState, TheQueriesMaskTheStateWord) {
  struct Case {
    int state, eof, fail, bad, good;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1},           {rw::kEofBit, 1, 0, 0, 0}, {rw::kFailBit, 0, 2, 0, 0},
      {kEofAndFail, 1, 2, 0, 0}, {rw::kBadBit, 0, 4, 4, 0}, {rw::kHardFailBit, 0, 0x80, 0x80, 0},
      {0x87, 1, 0x86, 0x84, 0},
  };
  std::stringbuf buffer;
  rw::RWbistream in(&buffer);
  rw::RWbostream out(&buffer);
  for (rw::RWvios* stream : {static_cast<rw::RWvios*>(&in), static_cast<rw::RWvios*>(&out)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.state);
      stream->clear(c.state);
      EXPECT_EQ(stream->rdstate(), c.state);
      EXPECT_EQ(stream->eof(), c.eof);
      EXPECT_EQ(stream->fail(), c.fail);
      EXPECT_EQ(stream->bad(), c.bad);
      EXPECT_EQ(stream->good(), c.good);
    }
  }
}

// Eof alone is enough to block a read. The attempt adds the fail bit and takes no bytes, so after
// clear() the same four bytes still give 7.
TEST(StreamState, AReadOnAFailedStreamLeavesTheBufferAlone) {
  std::stringbuf buffer(Bytes({7, 0, 0, 0}));
  rw::RWbistream in(&buffer);
  in.clear(rw::kEofBit);
  long v = 5;
  in >> v;
  EXPECT_EQ(v, 5);
  EXPECT_EQ(in.rdstate(), kEofAndFail);
  in.clear();
  in >> v;
  EXPECT_EQ(v, 7);
  EXPECT_EQ(in.rdstate(), 0);
}

// clear() cannot remove the bad bit while there is no buffer. Later transfers add the fail bit and
// leave the variable as it was.
TEST(StreamState, WithoutABufferTheStreamIsBadAndStaysBad) {
  rw::RWbistream in(nullptr);
  std::ostream none(nullptr);
  rw::RWbostream out(none);
  EXPECT_EQ(in.rdstate(), rw::kBadBit);
  EXPECT_EQ(out.rdstate(), rw::kBadBit);
  in.clear();
  out.clear();
  EXPECT_EQ(in.rdstate(), rw::kBadBit);
  long v = 5;
  in >> v;
  out << v;
  EXPECT_EQ(v, 5);
  EXPECT_EQ(in.rdstate(), rw::kBadBit | rw::kFailBit);
  EXPECT_EQ(out.rdstate(), rw::kBadBit | rw::kFailBit);
}

TEST(StreamState, StreamsUseTheBufferOfAStandardStreamAndNotItsState) {
  std::stringstream standard;
  rw::RWbostream out(standard);
  out << 0x01020304L;
  EXPECT_EQ(standard.str(), Bytes({4, 3, 2, 1}));
  rw::RWbistream in(standard);
  long v = 0;
  in >> v >> v;
  EXPECT_EQ(in.rdstate(), kEofAndFail);
  EXPECT_TRUE(standard.good());
  EXPECT_EQ(in.rdbuf(), standard.rdbuf());
}

// Output that the buffer does not accept sets the bad bit, unlike a value without a form, which
// sets the fail bit.
TEST(StreamState, ABufferThatRefusesOutputMakesTheStreamBad) {
  std::stringbuf readOnly("", std::ios::in);
  rw::RWbostream out(&readOnly);
  out << 1L;
  EXPECT_EQ(out.rdstate(), rw::kBadBit);
}

// Throws on every read and write.
class ThrowingBuffer final : public std::streambuf {
 protected:
  int_type underflow() override { throw std::runtime_error("no input"); }
  int_type overflow(int_type) override { throw std::runtime_error("no output"); }
};

TEST(StreamState, AnExceptionFromTheBufferBecomesAHardFailure) {
  ThrowingBuffer buffer;
  rw::RWbistream in(&buffer);
  long v = 5;
  EXPECT_NO_THROW(in >> v);
  // A read that throws ends with the hard-fail and fail bits, while the write below ends with
  // hard-fail and bad. The exception itself never reaches the caller.
  EXPECT_EQ(in.rdstate(), rw::kHardFailBit | rw::kFailBit);
  EXPECT_EQ(v, 5);
  in.clear();
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.rdstate(), rw::kHardFailBit | rw::kFailBit);

  rw::RWbostream out(&buffer);
  EXPECT_NO_THROW(out << v);
  EXPECT_EQ(out.rdstate(), rw::kHardFailBit | rw::kBadBit);
}

// A std::stringbuf that counts the calls of sgetn and sputn.
class CountingBuffer final : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;
  int gets = 0;
  int puts = 0;

 protected:
  // sgetn and sputn forward to these virtual functions, which makes this the place to count them.
  // Bytes moved singly through sputc or sbumpc would not be counted.
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    ++gets;
    return std::stringbuf::xsgetn(s, n);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    ++puts;
    return std::stringbuf::xsputn(s, n);
  }
};

// Expecting exactly 1 for 1048576 bytes rules out both slicing, which would count higher, and a
// byte loop through sputc, which would count 0.
TEST(BinaryForm, BulkBytesMoveInOneCallOfTheBuffer) {
  const std::string bytes(1 << 20, 'z');
  CountingBuffer buffer;
  rw::RWbostream out(&buffer);
  out.put(bytes.data(), bytes.size());
  EXPECT_EQ(buffer.puts, 1);

  rw::RWbistream in(&buffer);
  std::string back(bytes.size(), '\0');
  in.get(back.data(), back.size());
  EXPECT_EQ(buffer.gets, 1);
  EXPECT_EQ(back, bytes);
}

// ---- The binary file ----

// One file per test, removed before and after.
class BinaryFile : public ::testing::Test {
 protected:
  // The file is named after the running test, so tests do not share one. Removing it first matters
  // when an aborted run left it behind; removing a missing file is not an error.
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = zel::testing::ScratchFolder() / test;
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }

  // Reads through a separate stream, so it sees only what has left the RWFile's buffer. Flush or
  // close the file before comparing.
  std::string Content() const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream is destroyed at the end of the statement, so the bytes are in the file on
  // return. Earlier content is replaced.
  void Store(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }

  std::filesystem::path path;
};

TEST_F(BinaryFile, LongsGoToTheFileInTheirFourBytesAndComeBack) {
  {
    rw::RWFile file(path, rw::RWFile::Mode::create);
    ASSERT_TRUE(file.is_open());
    EXPECT_TRUE(file.write(1L));
    EXPECT_TRUE(file.write(-2L));
    EXPECT_TRUE(file.flush());
    EXPECT_EQ(Content(), Bytes({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(file.seek(0));
    long first = 0;
    long second = 0;
    EXPECT_TRUE(file.read(first));
    EXPECT_TRUE(file.read(second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, -2);
    // Written straight after a read, at offset 8, and left unflushed. The size of 12 checked after
    // the block therefore depends on the destructor.
    EXPECT_TRUE(file.write(3L));
  }
  EXPECT_EQ(Content().size(), 12u) << "closing writes what is buffered";
}

TEST_F(BinaryFile, OtherTypesAndArraysKeepTheFormOfTheStreams) {
  rw::RWFile file(path, rw::RWFile::Mode::create);
  const unsigned short shorts[] = {1, 0xFFFF, 0x1234};
  EXPECT_TRUE(file.write(2.5));
  EXPECT_TRUE(file.write(shorts, 3));
  EXPECT_TRUE(file.write('z'));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(Content(), FormOf(2.5) + Bytes({1, 0, 0xFF, 0xFF, 0x34, 0x12}) + "z");

  // The same object is opened again after close(), and reading starts at the first byte.
  EXPECT_TRUE(file.open(path));
  double d = 0;
  unsigned short back[3] = {};
  char c = 0;
  EXPECT_TRUE(file.read(d));
  EXPECT_TRUE(file.read(back, 3));
  EXPECT_TRUE(file.read(c));
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(std::memcmp(back, shorts, sizeof shorts), 0);
  EXPECT_EQ(c, 'z');
}

TEST_F(BinaryFile, EachModeOpensCreatesAndKeepsAsItSays) {
  // Neither mode creates a missing file. The failed open leaves the fail bit, and a read then
  // returns false without touching its target.
  for (rw::RWFile::Mode mode : {rw::RWFile::Mode::read, rw::RWFile::Mode::update}) {
    rw::RWFile missing(path, mode);
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.rdstate(), rw::kFailBit);
    long v = 3;
    EXPECT_FALSE(missing.read(v));
    EXPECT_EQ(v, 3);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  Store("abcdefgh");
  {
    rw::RWFile readOnly(path, rw::RWFile::Mode::read);
    ASSERT_TRUE(readOnly.is_open());
    EXPECT_FALSE(readOnly.write(1L));
    EXPECT_NE(readOnly.bad(), 0);
  }
  EXPECT_EQ(Content(), "abcdefgh");
  {
    rw::RWFile update(path, rw::RWFile::Mode::update);
    // Update overwrites in place and does not truncate: four of the eight bytes change and "efgh"
    // stays.
    EXPECT_TRUE(update.write("WXYZ", 4));
  }
  EXPECT_EQ(Content(), "WXYZefgh");
  { rw::RWFile create(path, rw::RWFile::Mode::create); }
  EXPECT_EQ(Content(), "");
}

// The position runs 12 after the write, 4 after the seek, 8 after the read and 12 after writing 30
// over the 3. The seek by -12 returns to 0, the array read ends at 12 and 40 extends the file to
// 16 bytes. No seek separates a read from the write after it, which a plain std::fstream would
// require.
TEST_F(BinaryFile, ReadsAndWritesFollowEachOtherAtOnePosition) {
  rw::RWFile file(path, rw::RWFile::Mode::create);
  const long three[] = {1, 2, 3};
  EXPECT_TRUE(file.write(three, 3));
  EXPECT_TRUE(file.seek(4));
  long second = 0;
  EXPECT_TRUE(file.read(second));
  EXPECT_TRUE(file.write(30L));
  EXPECT_EQ(file.tell(), 12);
  EXPECT_TRUE(file.seek(-12, std::ios::cur));
  long back[3] = {};
  EXPECT_TRUE(file.read(back, 3));
  EXPECT_TRUE(file.write(40L));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(second, 2);
  EXPECT_EQ(back[2], 30);
  EXPECT_EQ(Content(), Bytes({1, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}));
}

TEST_F(BinaryFile, AtTheEndAReadFailsUntilASeekMovesBack) {
  Store(Bytes({5, 0, 0, 0, 6}));
  rw::RWFile file(path, rw::RWFile::Mode::update);
  long v = 0;
  EXPECT_TRUE(file.read(v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(file.read(v));
  EXPECT_EQ(v, 5) << "a value cut short by the end is not stored";
  EXPECT_EQ(file.rdstate(), kEofAndFail);
  // tell() still works with the eof and fail bits set. The cut-short read has used up the lone
  // fifth byte, so the position is 5 and not back at 4.
  EXPECT_EQ(file.tell(), 5);
  // A successful seek clears eof and fail, even when it does not move the position.
  EXPECT_TRUE(file.seek(0, std::ios::end));
  EXPECT_EQ(file.rdstate(), 0);
  EXPECT_EQ(file.tell(), 5);
  EXPECT_TRUE(file.seek(0));
  // Reset so that the 5 left from the first read cannot satisfy the check below.
  v = 0;
  EXPECT_TRUE(file.read(v));
  EXPECT_EQ(v, 5);
}

TEST_F(BinaryFile, FailuresShowInTheStateAndStopTransfersUntilClear) {
  rw::RWFile file(path, rw::RWFile::Mode::create);
  // The value does not fit in four bytes, so nothing is written and the position stays at 0. The
  // final content is therefore just the later 1.
  EXPECT_FALSE(file.write(0x100000000L));
  EXPECT_EQ(file.rdstate(), rw::kFailBit);
  EXPECT_FALSE(file.write(1L));
  EXPECT_FALSE(file.seek(-1));
  EXPECT_EQ(file.rdstate(), rw::kFailBit);
  file.clear();
  EXPECT_TRUE(file.write(1L));

  // The bad bit is stricter than eof and fail: tell() returns -1, and a seek fails and adds the
  // fail bit instead of clearing the state. Only clear() brings the file back.
  file.clear(rw::kBadBit);
  EXPECT_EQ(file.tell(), -1);
  EXPECT_FALSE(file.seek(0));
  EXPECT_EQ(file.rdstate(), rw::kBadBit | rw::kFailBit);
  file.clear();
  EXPECT_TRUE(file.close());
  EXPECT_EQ(Content(), Bytes({1, 0, 0, 0}));

  // Without an open file every operation reports failure, close() included.
  rw::RWFile closed;
  EXPECT_FALSE(closed.write(1L));
  EXPECT_EQ(closed.tell(), -1);
  EXPECT_FALSE(closed.close());
}

}  // namespace
