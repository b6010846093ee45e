// SPDX-License-Identifier: MIT
// Writing and reading through the library's binary streams over a
// std::stringbuf, beside std::ostream::write and std::istream::read on the
// same buffer: 10^7 longs one at a time, and 64 MiB in one call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "zelutils/binstream.h"

namespace {

constexpr long kLongs = 10'000'000;
// Each value takes 4 bytes in the buffer, as the std::int32_t in the plain-stream branches does,
// so a run covers 40,000,000 bytes whatever the size of long.
constexpr std::size_t kLongBytes = kLongs * 4;
constexpr std::size_t kBulkBytes = std::size_t{64} << 20;

// Times move(buffer) over a buffer that already holds bytes, so that no
// write pays for growth; each run starts at the front for side (std::ios::in
// to read, out to write).
template <class Move>
void Timed(benchmark::State& state, std::size_t bytes, std::ios::openmode side, Move move) {
  // A stringbuf built from a string is open for both reading and writing by default, so one buffer
  // serves either side.
  std::stringbuf buffer(std::string(bytes, '\x5A'));
  for (auto _ : state) {
    // The position carries over from one run to the next: without this a second read would start
    // at the end, and a second write would append and grow the buffer.
    buffer.pubseekpos(0, side);
    move(buffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void WriteLongs(benchmark::State& state, bool binary) {
  // The stream object is built inside the timed call, so both branches pay for its construction
  // once per run.
  Timed(state, kLongBytes, std::ios::out, [binary](std::stringbuf& buffer) {
    if (binary) {
      zel::TBinaryOutStream out(&buffer);
      for (long i = 0; i < kLongs; ++i) out << i;
    } else {
      std::ostream out(&buffer);
      for (long i = 0; i < kLongs; ++i) {
        // Narrowing loses nothing, as i stays below 10^7, and it fixes the width at 4 bytes even
        // where long has 8.
        const auto value = static_cast<std::int32_t>(i);
        out.write(reinterpret_cast<const char*>(&value), sizeof value);
      }
    }
  });
}

void ReadLongs(benchmark::State& state, bool binary) {
  Timed(state, kLongBytes, std::ios::in, [binary](std::stringbuf& buffer) {
    long sum = 0;
    if (binary) {
      zel::TBinaryInStream in(&buffer);
      for (long i = 0, value = 0; i < kLongs; ++i) {
        in >> value;
        // Every byte of the buffer is 0x5A, so a 4-byte value reads as 0x5A5A5A5A (1,515,870,810)
        // in either byte order.
        sum += value;
      }
    } else {
      std::istream in(&buffer);
      for (long i = 0; i < kLongs; ++i) {
        std::int32_t value = 0;
        in.read(reinterpret_cast<char*>(&value), sizeof value);
        sum += value;
      }
    }
    // Using the sum keeps the compiler from dropping the additions as dead code.
    benchmark::DoNotOptimize(sum);
  });
}

void WriteBulk(benchmark::State& state, bool binary) {
  const std::string bytes(kBulkBytes, '\x33');
  // Capturing by reference is enough, since Timed makes its last call to the lambda before it
  // returns.
  Timed(state, kBulkBytes, std::ios::out, [&](std::stringbuf& buffer) {
    if (binary)
      zel::TBinaryOutStream(&buffer).put(bytes.data(), bytes.size());
    else
      std::ostream(&buffer).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

void ReadBulk(benchmark::State& state, bool binary) {
  // Allocated at full size before timing starts, so the reads fill existing storage.
  std::string bytes(kBulkBytes, '\0');
  Timed(state, kBulkBytes, std::ios::in, [&](std::stringbuf& buffer) {
    if (binary)
      zel::TBinaryInStream(&buffer).get(bytes.data(), bytes.size());
    else
      std::istream(&buffer).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  });
}

// The second macro argument only labels the benchmark; the bool after it picks the branch, so the
// two must agree.
BENCHMARK_CAPTURE(WriteLongs, TBinaryOutStream, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteLongs, ostream_write, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLongs, TBinaryInStream, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadLongs, istream_read, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBulk, TBinaryOutStream, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteBulk, ostream_write, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBulk, TBinaryInStream, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBulk, istream_read, false)->Unit(benchmark::kMillisecond);

}  // namespace
