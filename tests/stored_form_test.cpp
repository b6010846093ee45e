// SPDX-License-Identifier: MIT
// Loading stored bitsets from the library's own binary streams, which read
// the stream buffer's get area in place, against a caller's stream, which
// is read one call per byte: the same set, the same state and the same next
// byte, for intact, truncated and damaged forms over buffers of every
// shape. The positions range over the same inputs, against load; and the
// compressed form written from sorted positions, against Compress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/dynbset_check.h"
#include "support/random_bitsets.h"
#include "support/stored_forms.h"
#include "support/stream_testing.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"
#include "zelutils/stored_positions.h"

namespace {

using zel::TBinaryInStream;
using zel::TDynamicBitset;
using zel::testing::CallerStream;
using zel::testing::ChoppedBuffer;
using zel::testing::RandomBitset;
using zel::testing::SameRepresentation;
using zel::testing::StoredForm;

// What a load leaves behind.
struct Outcome {
  TDynamicBitset bits;
  int state = 0;
  int next = -1;  // the next byte of the stream after clear(), or -1
};

template <class Stream>
Outcome LoadThrough(std::streambuf& buffer) {
  Outcome outcome;
  Stream in(&buffer);
  outcome.bits.set(5, true);  // load replaces whatever was there
  outcome.bits.load(in);
  outcome.state = in.rdstate();
  in.clear();
  outcome.next = in.get();
  return outcome;
}

void ExpectSameOutcome(const Outcome& fast, const Outcome& reference) {
  EXPECT_TRUE(SameRepresentation(fast.bits, reference.bits));
  EXPECT_EQ(fast.state, reference.state);
  EXPECT_EQ(fast.next, reference.next);
}

// Every way of reading input with the library's stream, against the caller's
// stream over a std::stringbuf.
void ExpectLoadsAlike(const std::string& input) {
  std::stringbuf referenceBuffer(input);
  const Outcome reference = LoadThrough<CallerStream>(referenceBuffer);
  {
    SCOPED_TRACE("std::stringbuf");
    std::stringbuf buffer(input);
    ExpectSameOutcome(LoadThrough<TBinaryInStream>(buffer), reference);
  }
  {
    SCOPED_TRACE("without a get area");
    zel::testing::TrickleBuffer buffer(input);
    ExpectSameOutcome(LoadThrough<TBinaryInStream>(buffer), reference);
  }
  for (std::size_t area : {1u, 3u, 8u, 61u}) {
    SCOPED_TRACE("get areas of " + std::to_string(area));
    ChoppedBuffer buffer(input, area);
    ExpectSameOutcome(LoadThrough<TBinaryInStream>(buffer), reference);
  }
}

// Stored forms of random bitsets followed by random bytes, whole,
// truncated, damaged, ending in zeros (codewords that never end, or end too
// far), and random bytes after a marker; then a few made by hand.
std::vector<std::string> InputsToLoad() {
  std::vector<std::string> inputs;
  std::mt19937 random(20260);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (std::uint32_t seed = 0; seed < 120; ++seed) {
    const std::string form = StoredForm(RandomBitset(seed), seed % 8 != 0);
    std::string trailing;
    for (std::size_t i = below(12); i > 0; --i) trailing += static_cast<char>(random());
    inputs.push_back(form + trailing);
    inputs.push_back(form.substr(0, below(form.size())));
    for (int damage = 0; damage < 3; ++damage) {
      std::string damaged = form + trailing;
      for (std::size_t flips = below(3) + 1; flips > 0; --flips)
        damaged[below(std::min<std::size_t>(damaged.size(), 24))] ^=
            static_cast<char>(1u << below(8));
      inputs.push_back(damaged);
    }
    // Most cuts before the zeros fall in the header or the first codewords.
    const std::size_t kept =
        below(seed % 2 == 0 ? std::min<std::size_t>(form.size(), 12) : form.size()) + 1;
    inputs.push_back(form.substr(0, kept) + std::string(below(40), '\0') + trailing);
    std::string noise(1, static_cast<char>(random() | 1));
    for (std::size_t i = below(40); i > 0; --i) noise += static_cast<char>(random());
    inputs.push_back(noise);
  }
  // A header whose first delta code never ends, and forms whose gap runs
  // past the window's end.
  for (const std::string& input :
       {zel::testing::Bytes({0x02, 0, 0, 0, 0, 'x', 'y', 'z', 'x', 'y', 'z'}),
        zel::testing::Bytes({0x02, 0, 0, 0, 0x10, 'x', 'y', 'z', 'x', 'y', 'z'}),
        zel::testing::Bytes({0x33, 0x68, 0x8D, 0x88, 0x00, 0, 0, 0, 0, 0, 'x', 'y'}),
        zel::testing::Bytes({0x33, 0x68, 0x0D, 0x00, 0x00, 0x80, 'x', 'y'}), std::string()})
    inputs.push_back(input);
  return inputs;
}

TEST(InPlaceLoadTest, LoadsEveryInputAsByteByByte) {
  const std::vector<std::string> inputs = InputsToLoad();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    ExpectLoadsAlike(inputs[i]);
  }
}

// The set positions of the window, from its chunks.
std::vector<std::int32_t> WindowPositions(const TDynamicBitset& bits) {
  std::vector<std::int32_t> positions;
  const auto chunks = bits.chunks();
  for (std::size_t i = 0; i < chunks.size(); ++i)
    for (std::uint32_t b = 0; b < 32; ++b)
      if ((chunks[i] >> b & 1) != 0)
        positions.push_back(static_cast<std::int32_t>((bits.lowerlimit() + i) * 32 + b));
  return positions;
}

// The positions range over a stream of type Stream on buffer, against what
// load gave: the same positions, outer values and window when the form is
// intact, damage exactly when load failed, and the stream left alike.
template <class Stream>
void ExpectPositionsAsLoaded(std::streambuf& buffer, const Outcome& loaded) {
  Stream in(&buffer);
  std::vector<std::int32_t> positions;
  bool damaged = false;
  {
    zel::TStoredPositions range(in);
    for (std::int32_t p : range) positions.push_back(p);
    damaged = range.damaged();
    if (!damaged) {
      EXPECT_EQ(range.lowervalue(), loaded.bits.lowervalue());
      EXPECT_EQ(range.uppervalue(), loaded.bits.uppervalue());
      EXPECT_EQ(range.windowsize(), loaded.bits.chunks().size());
      if (range.windowsize() > 0) {
        EXPECT_EQ(range.lowerlimit(), loaded.bits.lowerlimit());
      }
    }
  }
  EXPECT_EQ(damaged, (loaded.state & rw::kFailBit) != 0);
  if (!damaged) {
    EXPECT_EQ(positions, WindowPositions(loaded.bits));
  }
  EXPECT_EQ(in.rdstate(), loaded.state);
  in.clear();
  EXPECT_EQ(in.get(), loaded.next);
}

TEST(StoredPositionsTest, ListsWhatLoadStoresAndLeavesTheStreamAlike) {
  const std::vector<std::string> inputs = InputsToLoad();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    std::stringbuf referenceBuffer(inputs[i]);
    const Outcome loaded = LoadThrough<CallerStream>(referenceBuffer);
    {
      std::stringbuf buffer(inputs[i]);
      ExpectPositionsAsLoaded<TBinaryInStream>(buffer, loaded);
    }
    {
      std::stringbuf buffer(inputs[i]);
      ExpectPositionsAsLoaded<CallerStream>(buffer, loaded);
    }
    {
      ChoppedBuffer buffer(inputs[i], 5);
      ExpectPositionsAsLoaded<TBinaryInStream>(buffer, loaded);
    }
  }
}

TEST(StoredPositionsTest, FromACodec) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    const TDynamicBitset bits = RandomBitset(seed);
    zel::TDynsetCodec codec;
    if (!codec.Compress(bits)) continue;
    zel::TStoredPositions range(codec);
    std::vector<std::int32_t> positions;
    for (std::int32_t p : range) positions.push_back(p);
    EXPECT_FALSE(range.damaged());
    EXPECT_EQ(positions, WindowPositions(bits));
    EXPECT_EQ(range.lowervalue(), bits.lowervalue());
    EXPECT_EQ(range.uppervalue(), bits.uppervalue());
  }
}

// The positions of a form in memory against those of the same bytes read
// from a stream: the same positions, and damage exactly when the stream
// form is damaged or leaves some of the bytes unread.
TEST(StoredPositionsTest, AFormInMemoryReadsAsFromAStream) {
  for (const std::string& input : InputsToLoad()) {
    SCOPED_TRACE(::testing::PrintToString(input));
    std::vector<std::int32_t> fromStream;
    bool streamDamaged = false;
    std::stringbuf buffer(input);
    TBinaryInStream in(&buffer);
    {
      zel::TStoredPositions range(in);
      for (std::int32_t p : range) fromStream.push_back(p);
      streamDamaged = range.damaged();
    }
    in.clear();
    const bool whole = in.get() == std::char_traits<char>::eof();
    const bool compressed = !input.empty() && input[0] != 0;

    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    zel::TStoredPositions range(std::span(bytes, input.size()));
    std::vector<std::int32_t> inMemory;
    for (std::int32_t p : range) inMemory.push_back(p);
    EXPECT_EQ(range.damaged(), streamDamaged || !whole || !compressed);
    if (compressed) {
      EXPECT_EQ(inMemory, fromStream);
    } else {
      EXPECT_TRUE(inMemory.empty());
    }
  }
}

TEST(StoredPositionsTest, AFormInMemoryLeftEarlyReadsNoFurther) {
  TDynamicBitset bits;
  for (std::int32_t p = 0; p < 100000; p += 7) bits.set(p, true);
  std::string form = StoredForm(bits, true);
  // Damage far beyond the first batch is never seen by a walk that stops.
  for (std::size_t i = form.size() / 2; i < form.size(); ++i) form[i] = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(form.data());
  zel::TStoredPositions range(std::span(bytes, form.size()));
  auto it = range.begin();
  EXPECT_EQ(*it, 0);
  ++it;
  EXPECT_EQ(*it, 7);
  EXPECT_FALSE(range.damaged());
}

TEST(StoredPositionsTest, ARangeLeftEarlyStillEndsTheStreamAfterTheForm) {
  TDynamicBitset bits;
  for (std::int32_t p = 0; p < 100000; p += 7) bits.set(p, true);
  for (bool compressed : {true, false}) {
    std::stringbuf buffer(StoredForm(bits, compressed) + "after");
    TBinaryInStream in(&buffer);
    {
      zel::TStoredPositions range(in);
      auto it = range.begin();
      EXPECT_EQ(*it, 0);
      ++it;
      EXPECT_EQ(*it, 7);
    }
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(in.get(), 'a');
  }
}

TEST(InPlaceLoadTest, AnEmptyWindowAtTheEndOfTheRangeLoads) {
  // Both forms of a window of no chunks that begins at chunk 2^26, just past
  // the last position: compressed (firstBit + 1 = 2^31 + 1) and plain.
  const std::string compressed = zel::testing::Bytes({0x41, 0, 0, 0, 0, 0x5B, 0x30});
  const std::string plain =
      zel::testing::Bytes({0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (const std::string& form : {compressed, plain}) {
    std::stringbuf buffer(form);
    TBinaryInStream in(&buffer);
    TDynamicBitset bits;
    bits.load(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(bits.lowerlimit(), std::uint32_t{1} << 26);
    EXPECT_TRUE(bits.chunks().empty());
  }
}

TEST(InPlaceLoadTest, AStreamWithAStateBitFailsAsBefore) {
  TDynamicBitset stored;
  stored.set(3, true).set(5, true).set(10, true).set(20, true);
  const std::string form = StoredForm(stored, true);
  std::stringbuf buffer(form);
  TBinaryInStream in(&buffer);
  unsigned char marker = 0;
  in >> marker;
  in.clear(rw::kEofBit);
  TDynamicBitset bits;
  zel::TDynsetCodec codec;
  codec.LoadFrom(in, marker, bits);
  EXPECT_EQ(in.rdstate(), rw::kEofBit | rw::kFailBit);
  EXPECT_TRUE(bits.none());
  in.clear();
  EXPECT_EQ(in.get(), static_cast<unsigned char>(form[1]));
}

// Compression from positions ------------------------------------------------------

std::string BytesOf(const zel::TDynsetCodec& codec) {
  const auto bytes = codec.Bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The form of a random bitset written from its window's positions, against
// Compress: the same bytes wherever that compresses, and a form that loads
// back to the same bitset everywhere.
TEST(CompressPositionsTest, WritesWhatCompressWritesInTheBitsetsWindow) {
  int compressed = 0;
  for (std::uint32_t seed = 0; seed < 1500; ++seed) {
    SCOPED_TRACE(seed);
    const TDynamicBitset bits = RandomBitset(seed);
    const zel::TStoredWindow window{bits.lowerlimit(),
                                    static_cast<std::uint32_t>(bits.chunks().size()),
                                    bits.lowervalue(), bits.uppervalue()};
    zel::TDynsetCodec fromPositions;
    fromPositions.CompressPositions(WindowPositions(bits), window);
    zel::TDynsetCodec fromBits;
    if (fromBits.Compress(bits)) {
      ++compressed;
      ASSERT_EQ(BytesOf(fromPositions), BytesOf(fromBits));
    }
    TDynamicBitset back;
    fromPositions.Uncompress(back);
    ASSERT_TRUE(SameRepresentation(back, bits));
  }
  EXPECT_GT(compressed, 300);
}

// Sets made by setting their positions one by one, as savecompressed writes
// them, from single positions at the ends of the range to sets of every
// density over millions of positions.
TEST(CompressPositionsTest, WritesWhatSavecompressedWritesForASetMadeOfThePositions) {
  std::vector<std::vector<std::int32_t>> cases = {
      {},           {0},
      {31},         {32},
      {5, 6},       {2147483647},
      {2147483646}, {0, 31, 32, 33, 63, 64, 65},
      {7, 4000000}, {2147480000, 2147483647},
  };
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    const auto count = std::uniform_int_distribution<std::int32_t>(1, 400)(random);
    const std::int32_t span = std::uniform_int_distribution<std::int32_t>(
        count, i % 3 == 0 ? count + count / 4 : 5000000)(random);
    const std::int32_t base = std::uniform_int_distribution<std::int32_t>(0, 1 << 20)(random);
    std::set<std::int32_t> chosen;
    while (std::ssize(chosen) < count)
      chosen.insert(base + std::uniform_int_distribution<std::int32_t>(0, span - 1)(random));
    cases.emplace_back(chosen.begin(), chosen.end());
  }
  for (const std::vector<std::int32_t>& positions : cases) {
    SCOPED_TRACE(std::to_string(positions.size()) + " positions");
    TDynamicBitset bits;
    for (std::int32_t p : positions) bits.set(p, true);
    zel::TDynsetCodec codec;
    codec.CompressPositions(positions);
    const std::string saved = StoredForm(bits, true);
    if (saved[0] != 0) {
      EXPECT_EQ(BytesOf(codec), saved);
    }
    std::stringbuf buffer(BytesOf(codec));
    TBinaryInStream in(&buffer);
    TDynamicBitset loaded;
    loaded.load(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_EQ(WindowPositions(loaded), positions);
    EXPECT_TRUE(SameRepresentation(loaded, bits));
  }
}

TEST(CompressPositionsTest, PositionsOutOfOrderOrOutsideTheWindowAreCallerBugs) {
  using Positions = std::vector<std::int32_t>;
  struct BugCase {
    const char* expression;
    std::function<void(zel::TDynsetCodec&)> call;
  };
  const zel::TStoredWindow chunks2To3{2, 2, false, true};
  const BugCase cases[] = {
      {"pos>=0",
       [](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{-1, 4});
       }},
      {"pos>previous",
       [](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{9, 8});
       }},
      {"pos>previous",
       [](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{9, 9});
       }},
      {"pos>previous",
       [](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{5, 4000000, 7});
       }},
      {"pos>previous",
       [&](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{70, 65, 90}, chunks2To3);
       }},
      {"pos>=windowStart",
       [&](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{63, 70}, chunks2To3);
       }},
      {"pos<windowEnd",
       [&](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{70, 128}, chunks2To3);
       }},
      {"lowerLimit+size<=ChunkLimit",
       [](zel::TDynsetCodec& c) {
         c.CompressPositions(Positions{}, zel::TStoredWindow{1u << 26, 1, false, false});
       }},
  };
  for (const BugCase& c : cases) {
    SCOPED_TRACE(c.expression);
    zel::TDynsetCodec codec;
    const std::string report = zel::testing::ReportOf([&] { c.call(codec); });
    EXPECT_EQ(report.rfind(std::string("Assertion failed: ") + c.expression +
                               ", file zelutils\\setcodec, line ",
                           0),
              0u)
        << report;
  }
}

}  // namespace
