// SPDX-License-Identifier: MIT
// Loading stored bitsets from the library's own binary streams, which read
// the stream buffer's get area in place, against a caller's stream, which
// is read one call per byte: the same set, the same state and the same next
// byte, for intact, truncated and damaged forms over buffers of every
// shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "support/random_bitsets.h"
#include "support/stream_testing.h"
#include "zelutils/binstream.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"

namespace {

using zel::TBinaryInStream;
using zel::TBinaryOutStream;
using zel::TDynamicBitset;
using zel::testing::RandomBitset;
using zel::testing::SameRepresentation;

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

std::string Stored(const TDynamicBitset& bits, bool compressed) {
  std::stringbuf buffer;
  TBinaryOutStream out(&buffer);
  if (compressed)
    bits.savecompressed(out);
  else
    bits.save(out);
  return buffer.str();
}

TEST(InPlaceLoadTest, IntactTruncatedAndDamagedFormsLoadAsByteByByte) {
  std::mt19937 random(20260);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (std::uint32_t seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE(seed);
    const std::string form = Stored(RandomBitset(seed), seed % 8 != 0);
    std::string trailing;
    for (std::size_t i = below(12); i > 0; --i) trailing += static_cast<char>(random());
    {
      SCOPED_TRACE("intact");
      ExpectLoadsAlike(form + trailing);
    }
    {
      SCOPED_TRACE("truncated");
      ExpectLoadsAlike(form.substr(0, below(form.size())));
    }
    for (int damage = 0; damage < 3; ++damage) {
      SCOPED_TRACE("damaged");
      std::string damaged = form + trailing;
      for (std::size_t flips = below(3) + 1; flips > 0; --flips)
        damaged[below(std::min<std::size_t>(damaged.size(), 24))] ^=
            static_cast<char>(1u << below(8));
      ExpectLoadsAlike(damaged);
    }
    {
      // Runs of zeros make codewords that never end, or end too far.
      SCOPED_TRACE("zeros in place of the end");
      // Most cuts fall in the header or the first codewords.
      const std::size_t kept =
          below(seed % 2 == 0 ? std::min<std::size_t>(form.size(), 12) : form.size()) + 1;
      ExpectLoadsAlike(form.substr(0, kept) + std::string(below(40), '\0') + trailing);
    }
    {
      SCOPED_TRACE("random bytes after a marker");
      std::string noise(1, static_cast<char>(random() | 1));
      for (std::size_t i = below(40); i > 0; --i) noise += static_cast<char>(random());
      ExpectLoadsAlike(noise);
    }
  }
}

TEST(InPlaceLoadTest, EndlessCodewordsStopWhereByteByByteStops) {
  // A header whose first delta code never ends, and forms whose gap runs
  // past the window's end.
  for (const std::string& input :
       {zel::testing::Bytes({0x02, 0, 0, 0, 0, 'x', 'y', 'z', 'x', 'y', 'z'}),
        zel::testing::Bytes({0x02, 0, 0, 0, 0x10, 'x', 'y', 'z', 'x', 'y', 'z'}),
        zel::testing::Bytes({0x33, 0x68, 0x8D, 0x88, 0x00, 0, 0, 0, 0, 0, 'x', 'y'}),
        zel::testing::Bytes({0x33, 0x68, 0x0D, 0x00, 0x00, 0x80, 'x', 'y'})})
    ExpectLoadsAlike(input);
}

TEST(InPlaceLoadTest, AStreamWithAStateBitFailsAsBefore) {
  TDynamicBitset stored;
  stored.set(3, true).set(5, true).set(10, true).set(20, true);
  const std::string form = Stored(stored, true);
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
