// SPDX-License-Identifier: MIT
// Compressed bitsets against CRoaring on Bernoulli sets over 2^24
// positions: the size of the stored form beside the information bound, and
// the time per set position to compress, expand, save and load (through a
// std::stringbuf and through a cdfilebuf), to walk the positions of a
// stored set, and to store a set built position by position; beside one
// popcount pass over the same window, the limit of any pass over it.
#include <benchmark/benchmark.h>
#include <roaring/roaring.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bernoulli_sets.h"
#include "tests/support/scratch_folder.h"
#include "zelutils/binstream.h"
#include "zelutils/cdaccess.h"
#include "zelutils/dynbset.h"
#include "zelutils/setcodec.h"
#include "zelutils/stored_positions.h"

namespace {

using bench::BernoulliPositions;
using bench::BitsetOf;
using bench::Densities;
using bench::kPositions;
using bench::Report;

// Adds the positions in one bulk call and hands ownership to the caller, who must release the
// bitmap with roaring_bitmap_free. roaring_bitmap_run_optimize is not called, so the sizes
// reported below are those of the bitmap as built.
roaring_bitmap_t* RoaringOf(const std::vector<std::int32_t>& positions) {
  roaring_bitmap_t* r = roaring_bitmap_create();
  // Reading int32_t storage as uint32_t is allowed, as the two are the signed and unsigned forms
  // of one type, and positions from 0 to 2^24 - 1 have the same value in both.
  roaring_bitmap_add_many(r, positions.size(),
                          reinterpret_cast<const std::uint32_t*>(positions.data()));
  return r;
}

// Covers the whole way from bitset to bytes, including the growth of the buffer and the copy that
// str() makes. Benchmarks that call it inside their loop time all of that.
std::string CompressedForm(const zel::TDynamicBitset& bits) {
  std::stringbuf buffer;
  zel::TBinaryOutStream out(&buffer);
  bits.savecompressed(out);
  return buffer.str();
}

void BM_Compress(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const zel::TDynamicBitset bits = BitsetOf(positions);
  // The codec outlives the loop because it holds the result: binaryStoreSize() below reads the
  // size left by the last Compress.
  zel::TDynsetCodec codec;
  for (auto _ : state) benchmark::DoNotOptimize(codec.Compress(bits));
  Report(state, positions, codec.binaryStoreSize());
}

void BM_Uncompress(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  zel::TDynsetCodec codec;
  // Uncompress works from what the codec holds, so a set that Compress turns down has nothing to
  // time. The benchmark then ends with an error message before its loop starts.
  if (!codec.Compress(BitsetOf(positions))) {
    state.SkipWithError("compression does not pay for this set");
    return;
  }
  zel::TDynamicBitset bits;
  for (auto _ : state) {
    codec.Uncompress(bits);
    // Makes the compiler treat memory as read here, so that it cannot drop the writes of an
    // expansion whose result is not used.
    benchmark::ClobberMemory();
  }
  Report(state, positions, codec.binaryStoreSize());
}

void BM_SaveCompressed(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const zel::TDynamicBitset bits = BitsetOf(positions);
  std::size_t bytes = 0;
  // Each pass saves the same unchanged bitset, so the size kept from the last pass holds for them
  // all.
  for (auto _ : state) bytes = CompressedForm(bits).size();
  Report(state, positions, static_cast<double>(bytes));
}

void BM_Load(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const std::string form = CompressedForm(BitsetOf(positions));
  zel::TDynamicBitset bits;
  for (auto _ : state) {
    // A new buffer in each pass starts reading at the first byte again; its copy of the form is
    // part of the measured time.
    std::stringbuf buffer(form);
    zel::TBinaryInStream in(&buffer);
    bits.load(in);
    benchmark::ClobberMemory();
  }
  Report(state, positions, static_cast<double>(form.size()));
}

// The form in a file of its own in the scratch folder, read through a
// cdfilebuf over a cache of 16 blocks of 64 KiB; the file is removed at the
// end.
void BM_LoadCdfilebuf(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const std::string form = CompressedForm(BitsetOf(positions));
  // The string must be writable: mkstemp replaces the six X characters in place, and path then
  // names the file that is opened and removed below.
  std::string path = (zel::testing::ScratchFolder() / "dynsetcompress_bench.XXXXXX").string();
  const int fd = mkstemp(path.data());
  // With no descriptor the write is not tried. A short write counts as a failure too, since a
  // truncated form could not be loaded.
  if (fd == -1 || write(fd, form.data(), form.size()) != static_cast<ssize_t>(form.size())) {
    state.SkipWithError("cannot write the form to a temporary file");
    return;
  }
  close(fd);
  // The cache is set up before the cdfilebuf exists and given up after it is gone, which is why
  // the buffer, stream and bitset live in a block of their own. At 16 times 64 KiB it holds 1 MiB,
  // so a longer form cannot stay in it whole.
  if (zel::CDCache::Init(64, 16) == 0) state.SkipWithError("no memory for the cache");
  {
    zel::cdfilebuf buffer(path.c_str());
    zel::TBinaryInStream in(&buffer);
    zel::TDynamicBitset bits;
    for (auto _ : state) {
      // Goes back to the start of the same open file, so that opening it is not timed, unlike
      // BM_Load, which makes a new buffer in each pass.
      in.seekg(0);
      bits.load(in);
      benchmark::ClobberMemory();
    }
    if (in.fail()) state.SkipWithError("the load failed");
  }
  zel::CDCache::Done();
  std::remove(path.c_str());
  Report(state, positions, static_cast<double>(form.size()));
}

// Stored -> all positions: load, then walk the bitset with its iterator.
void BM_LoadAndWalk(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const std::string form = CompressedForm(BitsetOf(positions));
  zel::TDynamicBitset bits;
  for (auto _ : state) {
    std::stringbuf buffer(form);
    zel::TBinaryInStream in(&buffer);
    bits.load(in);
    // Needs 64 bits: with all 2^24 positions set the sum would be just under 2^47. Using the sum
    // keeps the walk from being optimized away.
    std::int64_t sum = 0;
    for (std::int32_t p : bits) sum += p;
    benchmark::DoNotOptimize(sum);
  }
  Report(state, positions, static_cast<double>(form.size()));
}

// Stored -> all positions through the positions range, without a window.
void BM_StoredPositions(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const std::string form = CompressedForm(BitsetOf(positions));
  for (auto _ : state) {
    std::stringbuf buffer(form);
    zel::TBinaryInStream in(&buffer);
    std::int64_t sum = 0;
    // Forms the same sum as BM_LoadAndWalk from the same kind of form, so the two times differ by
    // how the positions are reached and not by what is done with them.
    for (std::int32_t p : zel::TStoredPositions(in)) sum += p;
    benchmark::DoNotOptimize(sum);
  }
  Report(state, positions, static_cast<double>(form.size()));
}

// The positions of many small sets, as an index keeps the positions of a
// word in each of many documents: 1000 sets of 50 to 500 positions each,
// with mean gaps from 4 to 1024 (Golomb parameters of about 3 to 700).
std::vector<std::vector<std::int32_t>> SmallSets() {
  // The fixed seed gives SmallForms and BM_CompressSmallSets the same sets, so their figures can
  // be compared.
  std::mt19937 random(1000);
  std::uniform_int_distribution<std::int32_t> counts(50, 500);
  // Drawn evenly in the logarithm, so each of the eight doublings from 4 to 1024 is equally
  // likely; an even draw of the gap itself would make half of the sets have gaps above 514.
  std::uniform_real_distribution<double> logGaps(std::log(4.0), std::log(1024.0));
  std::vector<std::vector<std::int32_t>> sets(1000);
  for (std::vector<std::int32_t>& positions : sets) {
    const std::int32_t count = counts(random);
    // The range is the count times the mean gap: 100 positions with gap 64 are drawn from 0 to
    // 6399. The largest range, about 500 * 1024 = 512000, fits easily in 32 bits.
    const auto span = static_cast<std::int32_t>(count * std::exp(logGaps(random)));
    std::uniform_int_distribution<std::int32_t> draw(0, span - 1);
    for (std::int32_t i = 0; i < count; ++i) positions.push_back(draw(random));
    // std::unique drops only neighbouring equals, so the sort must come first. Repeated draws
    // leave fewer positions than count: 200 draws from 800 values leave about 177.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  }
  return sets;
}

// The small sets stored one after another in one stream, as
// CompressPositions stores them.
std::string SmallForms() {
  std::stringbuf buffer;
  zel::TBinaryOutStream out(&buffer);
  for (const std::vector<std::int32_t>& positions : SmallSets()) {
    zel::TDynsetCodec codec;
    codec.CompressPositions(positions);
    codec.SaveOn(out);
  }
  return buffer.str();
}

void BM_StoredPositionsOfSmallForms(benchmark::State& state) {
  const std::string forms = SmallForms();
  std::int64_t count = 0;
  for (auto _ : state) {
    std::stringbuf buffer(forms);
    zel::TBinaryInStream in(&buffer);
    std::int64_t sum = 0;
    // Starts again in each pass, so that after the loop it holds the positions of one pass, as the
    // two counters below expect.
    count = 0;
    // Must match the number of sets SmallSets makes. The forms have no index: each range has to
    // leave the stream right behind its own form, because the next one starts reading there.
    for (int form = 0; form < 1000; ++form) {
      for (std::int32_t p : zel::TStoredPositions(in)) {
        sum += p;
        ++count;
      }
    }
    benchmark::DoNotOptimize(sum);
    if (in.fail()) state.SkipWithError("a form was damaged");
  }
  // The library multiplies the count by the iterations, divides by the time and inverts the rate.
  // With 275000 positions, 1000 iterations in 0.55 s are 5e8 positions a second, or 2e-9 s each,
  // printed as 2n.
  state.counters["ns/position"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["bits/position"] =
      static_cast<double>(forms.size()) * 8 / static_cast<double>(count);
}

// Compression of the small sets, one codec for all, as an index builder
// stores the positions of each word in each document.
void BM_CompressSmallSets(benchmark::State& state) {
  const std::vector<std::vector<std::int32_t>> sets = SmallSets();
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (const std::vector<std::int32_t>& positions : sets) count += positions.size();
  zel::TDynsetCodec codec;
  for (auto _ : state) {
    bytes = 0;
    for (const std::vector<std::int32_t>& positions : sets) {
      // The codec is reused, so the size of this set has to be read before the next call replaces
      // it. Nothing is written to a stream here, unlike in SmallForms.
      codec.CompressPositions(positions);
      bytes += codec.binaryStoreSize();
    }
  }
  state.counters["ns/position"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["bits/position"] = static_cast<double>(bytes) * 8 / static_cast<double>(count);
}

// Positions -> stored: set each position of a bitset with the window, then
// savecompressed.
void BM_SetAndSave(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    zel::TDynamicBitset bits;
    // Setting and clearing both ends leaves the set empty but stretches the window over all
    // positions before the loop. It has to come first: afterwards it would clear a first or last
    // position that belongs to the set.
    bits.set(0, true).set(0, false);
    bits.set(kPositions - 1, true).set(kPositions - 1, false);
    for (std::int32_t p : positions) bits.set(p, true);
    bytes = CompressedForm(bits).size();
  }
  Report(state, positions, static_cast<double>(bytes));
}

// The set bits of the chunks, with four popcount sums and the processor's
// popcount instruction.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("popcnt")]]
#endif
std::uint64_t
PopcountPass(std::span<const std::uint32_t> chunks) {
  // Four separate sums let the additions of one turn run side by side instead of each waiting for
  // the one before.
  std::uint64_t sums[4] = {};
  // A turn joins eight 32-bit chunks into four 64-bit words: with i = 8 and k = 1, chunk 10 is the
  // low half and chunk 11 the high half. A full window of 2^24 positions has 524288 chunks, so
  // 65536 turns.
  for (std::size_t i = 0; i + 8 <= chunks.size(); i += 8)
    for (std::size_t k = 0; k < 4; ++k)
      sums[k] += static_cast<std::uint64_t>(std::popcount(
          std::uint64_t{chunks[i + 2 * k]} | std::uint64_t{chunks[i + 2 * k + 1]} << 32));
  return sums[0] + sums[1] + sums[2] + sums[3];
}

// One popcount pass over the window's chunks: what any reading of the whole
// window costs at least.
void BM_PopcountPass(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  const zel::TDynamicBitset bits = BitsetOf(positions);
  for (auto _ : state) benchmark::DoNotOptimize(PopcountPass(bits.chunks()));
  // The size reported is that of the uncompressed window, four bytes for each chunk.
  Report(state, positions, static_cast<double>(bits.chunks().size() * 4));
}

void BM_RoaringBuild(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    roaring_bitmap_t* r = RoaringOf(positions);
    benchmark::DoNotOptimize(r);
    // Freeing is part of the measured time; without it each pass would leave a whole bitmap
    // behind.
    roaring_bitmap_free(r);
  }
  // The bitmaps of the loop are gone, so one more is built, untimed, to ask for its size.
  roaring_bitmap_t* r = RoaringOf(positions);
  Report(state, positions, static_cast<double>(roaring_bitmap_portable_size_in_bytes(r)));
  roaring_bitmap_free(r);
}

void BM_RoaringSerialize(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  roaring_bitmap_t* r = RoaringOf(positions);
  // The serializer takes no buffer length, so the buffer must already have the size the bitmap
  // reports.
  std::vector<char> bytes(roaring_bitmap_portable_size_in_bytes(r));
  for (auto _ : state) benchmark::DoNotOptimize(roaring_bitmap_portable_serialize(r, bytes.data()));
  Report(state, positions, static_cast<double>(bytes.size()));
  roaring_bitmap_free(r);
}

void BM_RoaringDeserialize(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  roaring_bitmap_t* r = RoaringOf(positions);
  std::vector<char> bytes(roaring_bitmap_portable_size_in_bytes(r));
  roaring_bitmap_portable_serialize(r, bytes.data());
  roaring_bitmap_free(r);
  for (auto _ : state) {
    // This variant is told how many bytes it may read. It returns a new bitmap that owns its
    // memory, so each pass has to free it.
    roaring_bitmap_t* back = roaring_bitmap_portable_deserialize_safe(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(back);
    roaring_bitmap_free(back);
  }
  Report(state, positions, static_cast<double>(bytes.size()));
}

void BM_RoaringBuildSerialize(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  // Kept across the passes: the size is the same each time, so only the first resize allocates.
  std::vector<char> bytes;
  for (auto _ : state) {
    roaring_bitmap_t* r = RoaringOf(positions);
    bytes.resize(roaring_bitmap_portable_size_in_bytes(r));
    benchmark::DoNotOptimize(roaring_bitmap_portable_serialize(r, bytes.data()));
    roaring_bitmap_free(r);
  }
  Report(state, positions, static_cast<double>(bytes.size()));
}

// Callback for roaring_iterate, whose sum argument must point to a std::int64_t. Returning true
// asks for the next value; false would end the walk early.
bool AddPosition(std::uint32_t value, void* sum) {
  *static_cast<std::int64_t*>(sum) += value;
  return true;
}

void BM_RoaringDeserializeIterate(benchmark::State& state) {
  const auto positions = BernoulliPositions(static_cast<int>(state.range(0)));
  roaring_bitmap_t* r = RoaringOf(positions);
  std::vector<char> bytes(roaring_bitmap_portable_size_in_bytes(r));
  roaring_bitmap_portable_serialize(r, bytes.data());
  roaring_bitmap_free(r);
  for (auto _ : state) {
    roaring_bitmap_t* back = roaring_bitmap_portable_deserialize_safe(bytes.data(), bytes.size());
    std::int64_t sum = 0;
    roaring_iterate(back, AddPosition, &sum);
    benchmark::DoNotOptimize(sum);
    roaring_bitmap_free(back);
  }
  Report(state, positions, static_cast<double>(bytes.size()));
}

BENCHMARK(BM_Compress)->Apply(Densities);
// The three arguments added here and for BM_StoredPositions reach BernoulliPositions through
// state.range(0), like those from Densities.
BENCHMARK(BM_Uncompress)->Apply(Densities)->Arg(512)->Arg(1024)->Arg(2048);
BENCHMARK(BM_SaveCompressed)->Apply(Densities);
BENCHMARK(BM_Load)->Apply(Densities);
BENCHMARK(BM_LoadCdfilebuf)->Apply(Densities);
BENCHMARK(BM_LoadAndWalk)->Apply(Densities);
BENCHMARK(BM_StoredPositions)->Apply(Densities)->Arg(512)->Arg(1024)->Arg(2048);
// Takes no argument, since the small sets are fixed; one iteration covers all 1000 of them.
BENCHMARK(BM_StoredPositionsOfSmallForms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressSmallSets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAndSave)->Apply(Densities);
BENCHMARK(BM_PopcountPass)->Apply(Densities);
BENCHMARK(BM_RoaringBuild)->Apply(Densities);
BENCHMARK(BM_RoaringBuildSerialize)->Apply(Densities);
BENCHMARK(BM_RoaringDeserializeIterate)->Apply(Densities);
BENCHMARK(BM_RoaringSerialize)->Apply(Densities);
BENCHMARK(BM_RoaringDeserialize)->Apply(Densities);

}  // namespace
