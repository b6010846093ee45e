// SPDX-License-Identifier: MIT
// Loading stored bitsets from the library's own binary streams, which read
// the stream buffer's get area in place, against a caller's stream, which
// is read one call per byte: the same set, the same state and the same next
// byte, for intact, truncated and damaged forms over buffers of every
// shape. The positions range over the same inputs, against load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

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

}  // namespace
