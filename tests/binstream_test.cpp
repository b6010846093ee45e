// SPDX-License-Identifier: MIT
// The library's binary streams: the single int, the string form and
// getString with every size of buffer, the calls made through the virtual
// operations, positioning in every state, and the one state of the
// input-output stream.
#include "zelutils/binstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/stream_testing.h"

namespace {

using zel::TBinaryInOutStream;
using zel::TBinaryInStream;
using zel::TBinaryOutStream;
using zel::testing::Bytes;
using zel::testing::ForEachSource;
using zel::testing::TrickleBuffer;

constexpr int kEofAndFail = rw::kEofBit | rw::kFailBit;

// Runs write on a stream over a fresh buffer and returns the bytes that arrived. The state is
// checked here, so a caller that only compares bytes also shows that no write failed.
template <class Write>
std::string Written(Write write) {
  std::stringbuf buffer;
  TBinaryOutStream out(&buffer);
  write(out);
  EXPECT_EQ(out.rdstate(), 0);
  return buffer.str();
}

// ---- The single int ----

TEST(BinaryInt, ASingleIntIsWrittenAsTheLongOfTheSameValue) {
  EXPECT_EQ(Written([](auto& out) { out << -1; }), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Written([](auto& out) { out << -1; }), Written([](auto& out) { out << -1L; }));
  EXPECT_EQ(Written([](auto& out) { out << 65535u; }), Written([](auto& out) { out << 65535ul; }));
  // The lowest byte comes first, so the sign bit of 0x80000000 ends up in the last of the four
  // bytes.
  EXPECT_EQ(Written([](auto& out) { out << INT32_MIN; }), Bytes({0x00, 0x00, 0x00, 0x80}));
  EXPECT_EQ(Written([](auto& out) { out << 0xFFFFFFFFu; }), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  // An array of ints keeps the element form, which is the same 4 bytes.
  const int values[] = {-1, 70000, 3};
  EXPECT_EQ(Written([&](auto& out) { out.put(values, 3); }),
            Written([](auto& out) { out << -1 << 70000 << 3; }));
}

TEST(BinaryInt, ASingleIntReadsTheWhole32BitValue) {
  struct Case {
    long stored;
    int asInt;
    unsigned int asUnsigned;
  };
  // With 32-bit ints nothing is cut to 16 bits: 70000 stays 70000.
  const Case cases[] = {
      {70000, 70000, 70000u},
      {40000, 40000, 40000u},
      {-1, -1, 0xFFFFFFFFu},
      {INT32_MIN, INT32_MIN, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string form = Written([&](auto& out) { out << c.stored; });
    // The form is stored three times because the body reads it as an int, as an unsigned int and
    // as a long, four bytes each.
    ForEachSource<TBinaryInStream>(form + form + form, [&](TBinaryInStream& in) {
      int i = 0;
      unsigned int u = 0;
      long l = 0;
      in >> i >> u >> l;
      EXPECT_EQ(in.rdstate(), 0);
      EXPECT_EQ(i, c.asInt);
      EXPECT_EQ(u, c.asUnsigned);
      EXPECT_EQ(l, c.stored) << "read as the sign-extended long";
    });
  }
}

TEST(BinaryInt, AFailedReadLeavesTheIntUnchanged) {
  // Three bytes are one short of the four that an int takes, so the read meets the end and must
  // not store the part it has seen.
  ForEachSource<TBinaryInStream>(Bytes({1, 2, 3}), [](TBinaryInStream& in) {
    int i = 5;
    in >> i;
    EXPECT_EQ(in.rdstate(), kEofAndFail);
    EXPECT_EQ(i, 5);
    unsigned int u = 6;
    // Without this the second read would be refused because of the state alone, and would show
    // nothing about a read that runs into the end.
    in.clear();
    in >> u;
    EXPECT_EQ(u, 6u);
  });
}

// ---- The calls made through the virtual operations ----

// Records the calls that reach the overridden operations.
class RecordingIn final : public TBinaryInStream {
 public:
  using TBinaryInStream::TBinaryInStream;
  using TBinaryInStream::operator>>;
  std::vector<std::string> calls;

  // Each override notes the call and then names the base class explicitly, which runs the base
  // operation without coming back here. When that base operation itself calls another virtual one,
  // its entry follows in the list, so calls shows the whole chain in order.
  rw::RWvistream& operator>>(long& v) override {
    calls.push_back(">>long");
    return TBinaryInStream::operator>>(v);
  }
  rw::RWvistream& operator>>(unsigned long& v) override {
    calls.push_back(">>unsigned long");
    return TBinaryInStream::operator>>(v);
  }
  rw::RWvistream& operator>>(unsigned int& v) override {
    calls.push_back(">>unsigned int");
    return TBinaryInStream::operator>>(v);
  }
  rw::RWvistream& get(char* p, std::size_t n) override {
    calls.push_back("get(char*, " + std::to_string(n) + ")");
    return TBinaryInStream::get(p, n);
  }
};

// The using declaration for operator<< is needed because the overrides below hide the base
// overloads of that name. Without it an int argument would have three equally good conversions, to
// long, unsigned long and unsigned int, and the call would not compile.
class RecordingOut final : public TBinaryOutStream {
 public:
  using TBinaryOutStream::TBinaryOutStream;
  using TBinaryOutStream::operator<<;
  std::vector<std::string> calls;

  rw::RWvostream& operator<<(long v) override {
    calls.push_back("<<long");
    return TBinaryOutStream::operator<<(v);
  }
  rw::RWvostream& operator<<(unsigned long v) override {
    calls.push_back("<<unsigned long");
    return TBinaryOutStream::operator<<(v);
  }
  rw::RWvostream& operator<<(unsigned int v) override {
    calls.push_back("<<unsigned int " + std::to_string(v));
    return TBinaryOutStream::operator<<(v);
  }
  rw::RWvostream& put(const char* p, std::size_t n) override {
    calls.push_back("put(char*, " + std::to_string(n) + ")");
    return TBinaryOutStream::put(p, n);
  }
};

TEST(BinaryCalls, IntsAndStringsGoThroughTheVirtualOperationsOfTheStream) {
  std::stringbuf buffer;
  RecordingOut out(&buffer);
  out << 5 << "abc";
  // The value 5 leaves no entry at all, while the string leaves two: its length 3 as an unsigned
  // int, then its three characters in one put.
  EXPECT_EQ(out.calls, (std::vector<std::string>{"<<unsigned int 3", "put(char*, 3)"}))
      << "a single int goes to the binary stream's long directly";

  RecordingIn in(&buffer);
  int i = 0;
  char text[8];
  in >> i;
  in.getString(text, sizeof text);
  EXPECT_EQ(i, 5);
  EXPECT_STREQ(text, "abc");
  // The first entry belongs to the int, which is read through the long. The other three belong to
  // the string: the length is asked for as an unsigned int, which passes on to the unsigned long,
  // and then the three characters are fetched.
  EXPECT_EQ(in.calls, (std::vector<std::string>{">>long", ">>unsigned int", ">>unsigned long",
                                                "get(char*, 3)"}));
}

// ---- Strings ----

TEST(BinaryString, AStringIsItsLengthInFourBytesThenItsCharacters) {
  // The length is stored low byte first and does not count a terminating zero, which is not stored
  // either.
  EXPECT_EQ(Written([](auto& out) { out << "abc"; }), Bytes({3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(Written([](auto& out) { out << ""; }), Bytes({0, 0, 0, 0}));
}

TEST(BinaryString, GetStringStoresWhatFitsAndLeavesTheRest) {
  const std::string eight = Written([](auto& out) { out << "abcdefgh"; });
  const std::string ten = Written([](auto& out) { out << "0123456789"; });
  const std::string empty = Written([](auto& out) { out << ""; });
  // A row gives the stored bytes, the buffer size, the text expected in the buffer, the state, and
  // what is left in the stream. The size includes the terminating zero: with 6, five characters
  // are stored and "fgh" stays unread, without any failure. With 0 not even the length is
  // consumed, so the whole form is left.
  zel::testing::ExpectGetString<TBinaryInStream>({
      {"one short of 8 characters", eight, 6, "abcde", 0, "fgh"},
      {"room for the zero only", eight, 1, "", 0, "abcdefgh"},
      {"no room at all: nothing is read or stored", eight, 0, "", rw::kFailBit, eight},
      {"exactly enough room", ten, 11, "0123456789", 0, ""},
      {"room for 4", ten, 5, "0123", 0, "456789"},
      {"empty string", empty + "x", 8, "", 0, "x"},
      {"no length", "", 8, "", kEofAndFail, ""},
      {"a length cut short", Bytes({3, 0}), 8, "", kEofAndFail, ""},
      {"fewer characters than the length", Bytes({100, 0, 0, 0, 'a', 'b', 'c'}), 200, "",
       kEofAndFail, ""},
  });
}

TEST(BinaryString, StringsLongerThan65535CharactersRoundTrip) {
  const std::string text(70000, 'q');
  const std::string form = Written([&](auto& out) { out << text.c_str(); });
  // 70000 is 0x00011170, which gives 70 11 01 00 with the low byte first. A length kept in 16 bits
  // would come out as 0x1170, or 4464.
  EXPECT_EQ(form.substr(0, 4), Bytes({0x70, 0x11, 0x01, 0x00}));
  ForEachSource<TBinaryInStream>(form, [&](TBinaryInStream& in) {
    // One more than the text, for the terminating zero; with less, getString would cut the text
    // and still report no error.
    std::vector<char> buf(text.size() + 1);
    in.getString(buf.data(), buf.size());
    EXPECT_EQ(in.rdstate(), 0);
    EXPECT_EQ(buf.data(), text);
  });
}

// ---- Every type through the library's streams ----

TEST(BinaryRoundTrip, EveryTypeAndArrayComesBackThroughEitherKindOfBuffer) {
  // The values stay within 32 bits because a long is stored in four bytes. Where long is wider,
  // the memcmp in check also proves that the sign was extended on the way back.
  const long longs[] = {INT32_MIN, -1, INT32_MAX};
  const wchar_t wide[] = {L'a', L'\u20AC', static_cast<wchar_t>(0xFFFF)};
  const double doubles[] = {-0.5, 1e300};
  // The order here and the order of the reads in check must stay the same. The stored form carries
  // no type marks, so a swapped pair would shift all that follows.
  const auto write = [&](rw::RWvostream& out) {
    out << 'c' << static_cast<signed char>(-5) << static_cast<unsigned char>(250) << L'\u00E9'
        << static_cast<short>(-300) << static_cast<unsigned short>(60000) << -70000 << 4000000000u
        << -2000000000L << 4000000001ul << -(1LL << 60) << (1ULL << 63) << 1.5f << -2.25 << "text";
    out.put(longs, 3).put(wide, 3).put(doubles, 2);
  };
  const auto check = [&](rw::RWvistream& in) {
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t w = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int u = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    // Exactly the four characters and the zero. One place less would leave the last "t" in the
    // stream, and the arrays read after it would start one byte early.
    char text[5];
    long backLongs[3];
    wchar_t backWide[3];
    double backDoubles[2];
    in >> c >> sc >> uc >> w >> s >> us >> i >> u >> l >> ul >> ll >> ull >> f >> d;
    in.getString(text, sizeof text).get(backLongs, 3).get(backWide, 3).get(backDoubles, 2);
    EXPECT_EQ(in.rdstate(), 0);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(sc, -5);
    EXPECT_EQ(uc, 250);
    EXPECT_EQ(w, L'\u00E9');
    EXPECT_EQ(s, -300);
    EXPECT_EQ(us, 60000);
    EXPECT_EQ(i, -70000);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(l, -2000000000L);
    EXPECT_EQ(ul, 4000000001ul);
    EXPECT_EQ(ll, -(1LL << 60));
    EXPECT_EQ(ull, 1ULL << 63);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(std::memcmp(backLongs, longs, sizeof longs), 0);
    EXPECT_EQ(std::memcmp(backWide, wide, sizeof wide), 0);
    EXPECT_EQ(std::memcmp(backDoubles, doubles, sizeof doubles), 0);
    // Nothing may be left over: a type that was read in fewer bytes than it was written in would
    // show here.
    EXPECT_EQ(in.get(), -1);
  };

  std::stringbuf whole;
  TBinaryOutStream toWhole(&whole);
  write(toWhole);
  EXPECT_EQ(toWhole.rdstate(), 0);
  TrickleBuffer trickled;
  TBinaryOutStream toTrickled(&trickled);
  write(toTrickled);
  // The same calls must give the same bytes whether the buffer takes them whole or in small
  // portions. Reading is then checked from the one result.
  EXPECT_EQ(trickled.output, whole.str());

  ForEachSource<TBinaryInStream>(whole.str(), [&](TBinaryInStream& in) { check(in); });
}

// ---- Positioning ----

// One side of the input-output stream: its tell and its two seeks.
struct Side {
  // Becomes the suffix of the test name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Tells BufferPosition which of the buffer's two positions belongs to this side.
  std::ios::openmode mode;
  long (*tell)(TBinaryInOutStream&);
  void (*seek)(TBinaryInOutStream&, long);
  void (*seekFrom)(TBinaryInOutStream&, long, std::ios::seekdir);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of Side.
const Side kSides[] = {
    {"input", std::ios::in, [](TBinaryInOutStream& s) { return s.tellg(); },
     [](TBinaryInOutStream& s, long pos) { s.seekg(pos); },
     [](TBinaryInOutStream& s, long off, std::ios::seekdir dir) { s.seekg(off, dir); }},
    {"output", std::ios::out, [](TBinaryInOutStream& s) { return s.tellp(); },
     [](TBinaryInOutStream& s, long pos) { s.seekp(pos); },
     [](TBinaryInOutStream& s, long off, std::ios::seekdir dir) { s.seekp(off, dir); }},
};

class Positioning : public ::testing::TestWithParam<Side> {
 protected:
  // Asks the buffer itself, past the stream, so it still answers when the stream is bad and its
  // own tell gives -1. Moving by 0 from the current place changes nothing.
  long BufferPosition() {
    return static_cast<long>(buffer.pubseekoff(0, std::ios::cur, GetParam().mode));
  }

  // Declared before the stream that points to it, so it is built first and destroyed last. Its ten
  // characters put the end origin at 10.
  std::stringbuf buffer{std::string(10, 'x')};
  TBinaryInOutStream stream{&buffer};
};

INSTANTIATE_TEST_SUITE_P(BothSides, Positioning, ::testing::ValuesIn(kSides),
                         [](const auto& side) { return std::string(side.param.name); });

TEST_P(Positioning, MovesTheBufferFromEachOrigin) {
  const Side& side = GetParam();
  EXPECT_EQ(side.tell(stream), 0);
  side.seek(stream, 6);
  EXPECT_EQ(side.tell(stream), 6);
  // From 6 back by 2 gives 4; the next move counts from the end, 10 - 3 = 7; the last one counts
  // from the start again.
  side.seekFrom(stream, -2, std::ios::cur);
  EXPECT_EQ(BufferPosition(), 4);
  side.seekFrom(stream, -3, std::ios::end);
  EXPECT_EQ(BufferPosition(), 7);
  side.seekFrom(stream, 1, std::ios::beg);
  EXPECT_EQ(side.tell(stream), 1);
  EXPECT_EQ(stream.rdstate(), 0);
}

TEST_P(Positioning, WorksAtTheEndOfFileAndAfterAFailureWithoutClearingThem) {
  const Side& side = GetParam();
  side.seek(stream, 3);
  // End of file and failure are set by hand while the position is 3. Both the tell and the moves
  // must go through, and the state must come out exactly as it was set.
  stream.clear(kEofAndFail);
  EXPECT_EQ(side.tell(stream), 3);
  side.seek(stream, 0);
  EXPECT_EQ(BufferPosition(), 0);
  side.seekFrom(stream, 5, std::ios::cur);
  EXPECT_EQ(BufferPosition(), 5);
  EXPECT_EQ(stream.rdstate(), kEofAndFail);
}

TEST_P(Positioning, OnABadStreamAnswersMinusOneAndLeavesTheBufferAlone) {
  const Side& side = GetParam();
  for (int badness : {rw::kBadBit, rw::kHardFailBit, rw::kBadBit | rw::kEofBit}) {
    SCOPED_TRACE(badness);
    side.seek(stream, 3);
    stream.clear(badness);
    EXPECT_EQ(side.tell(stream), -1);
    EXPECT_EQ(stream.rdstate(), badness | rw::kFailBit);
    // The tell above has added the fail bit. It is taken away again so that its return after the
    // seek can only come from the seek.
    stream.clear(badness);
    side.seek(stream, 7);
    EXPECT_EQ(stream.rdstate(), badness | rw::kFailBit);
    side.seekFrom(stream, 1, std::ios::beg);
    // Neither the move to 7 nor the one to 1 got through, so the buffer is still where the seek
    // before the bad state left it.
    EXPECT_EQ(BufferPosition(), 3);
    // The next round starts with a seek to 3, which a stream left bad would refuse.
    stream.clear();
  }
}

TEST_P(Positioning, AMoveThatTheBufferRefusesSetsOnlyTheFailBit) {
  const Side& side = GetParam();
  side.seek(stream, 4);
  // With the end-of-file bit set beforehand, the expected value shows that a refused move adds the
  // fail bit and keeps the other. Both targets, -1 and 4 + 100, lie outside the ten characters.
  stream.clear(rw::kEofBit);
  side.seek(stream, -1);
  EXPECT_EQ(stream.rdstate(), kEofAndFail);
  side.seekFrom(stream, 100, std::ios::cur);
  EXPECT_EQ(stream.rdstate(), kEofAndFail);
  EXPECT_EQ(BufferPosition(), 4);
}

TEST(BinaryPositioning, ABufferThatCannotSeekAnswersMinusOne) {
  TrickleBuffer buffer("abc");
  TBinaryInStream in(&buffer);
  TBinaryOutStream out(&buffer);
  EXPECT_EQ(in.tellg(), -1);
  EXPECT_EQ(in.rdstate(), rw::kFailBit);
  out.seekp(0);
  // The two streams share the buffer but not their state, so this fail bit comes from the seek of
  // the output stream itself.
  EXPECT_EQ(out.rdstate(), rw::kFailBit);
}

TEST(BinaryPositioning, ReadingOnAfterMovingBackFromTheEnd) {
  std::stringbuf buffer(Bytes({1, 0, 0, 0}));
  TBinaryInStream in(&buffer);
  long v = 0;
  in >> v >> v;
  // The first read takes all four bytes, so the second one finds none.
  EXPECT_EQ(in.rdstate(), kEofAndFail);
  in.seekg(0);
  in >> v;
  EXPECT_EQ(in.rdstate(), kEofAndFail) << "still at the end until clear()";
  in.clear();
  // The first read already left 1 in v, so it is reset to make the last read prove itself.
  v = 0;
  in >> v;
  EXPECT_EQ(v, 1);
  EXPECT_EQ(in.rdstate(), 0);
}

// ---- The input-output stream ----

TEST(BinaryInOut, BothSidesShowTheOneStateWordThroughTheMasks) {
  std::stringbuf buffer;
  TBinaryInOutStream stream(&buffer);
  rw::RWvistream& in = stream;
  rw::RWvostream& out = stream;
  bool fromInput = false;
  for (int state : {0, rw::kEofBit, rw::kFailBit, rw::kBadBit, rw::kHardFailBit, 0x87}) {
    SCOPED_TRACE(state);
    // The side that sets the state changes with every round, and both sides are then asked, so a
    // state kept separately in either of them would show.
    fromInput = !fromInput;
    (fromInput ? static_cast<rw::RWvios&>(in) : out).clear(state);
    // The queries answer with the masked bits, not with 0 or 1. For 0x87 they give eof 0x01, fail
    // 0x86 and bad 0x84, so a bad stream also counts as failed; good is 1 for the state 0 only.
    const std::vector<int> expected{state, state & 0x01, state & 0x86, state & 0x84,
                                    state == 0 ? 1 : 0};
    for (const rw::RWvios* side :
         {static_cast<const rw::RWvios*>(&in), static_cast<const rw::RWvios*>(&out)}) {
      EXPECT_EQ(
          (std::vector<int>{side->rdstate(), side->eof(), side->fail(), side->bad(), side->good()}),
          expected);
    }
  }
}

TEST(BinaryInOut, AFailedReadStopsTheOutputSideUntilClear) {
  std::stringstream standard;
  TBinaryInOutStream stream(standard);
  rw::RWvostream& out = stream;
  long v = 0;
  // The buffer is empty, so this read fails, and the output side must see the failure although it
  // did nothing itself.
  stream >> v;
  EXPECT_NE(out.fail(), 0);
  out << 7L;
  EXPECT_EQ(standard.str(), "");
  out.clear();
  out << 7L;
  EXPECT_EQ(standard.str(), Bytes({7, 0, 0, 0}));
}

TEST(BinaryInOut, BothSidesWorkOnTheOneBuffer) {
  std::stringbuf buffer;
  TBinaryInOutStream stream(&buffer);
  stream << 1L << 2L << "end";
  // Two longs take 8 bytes, and the string takes 4 for its length and 3 for its characters. The
  // read position has not moved with the write position.
  EXPECT_EQ(stream.tellp(), 15);
  EXPECT_EQ(stream.tellg(), 0);
  long a = 0;
  long b = 0;
  stream >> a;
  stream.seekp(0);
  // Overwrites the first long while the read position stays at 4, so the next read still gives 2.
  // Only after the move back to 0 does reading find the 9.
  stream << 9L;
  stream >> b;
  stream.seekg(0);
  long first = 0;
  stream >> first;
  EXPECT_EQ(stream.rdstate(), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(stream.rdbuf(), &buffer);
}

}  // namespace
