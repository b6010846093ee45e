// SPDX-License-Identifier: MIT
// Reading a 256 MiB file that sits in the page cache: through std::istream
// over a cdfilebuf (bulk reads of 64 KiB and of 4 KiB, and get() one
// character at a time), beside std::ifstream and plain read(2) into a 64 KiB
// buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "zelutils/cdaccess.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kSmallRun = std::size_t{4} << 10;

// The file read by every benchmark: written on first use in the temporary
// directory (so it is in the page cache) and removed when the program ends.
class BenchFile {
 public:
  static const char* Path() {
    static const BenchFile file;
    return file.path_.c_str();
  }

 private:
  BenchFile() {
    path_ = (zel::testing::ScratchFolder() / "cdaccess_bench_XXXXXX").string();
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) std::abort();
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> chunk(kChunk / sizeof(std::uint64_t));
    for (std::size_t written = 0; written < kFileSize; written += kChunk) {
      for (std::uint64_t& word : chunk) word = random();
      if (::write(fd, chunk.data(), kChunk) != static_cast<ssize_t>(kChunk)) std::abort();
    }
    ::close(fd);
  }
  ~BenchFile() { ::unlink(path_.c_str()); }

  std::string path_;
};

// Reads the whole stream in runs of runSize bytes.
template <std::size_t runSize>
void ReadInRuns(benchmark::State& state, std::istream& in) {
  std::vector<char> run(runSize);
  std::size_t total = 0;
  while (in.read(run.data(), static_cast<std::streamsize>(run.size())) || in.gcount() > 0)
    total += static_cast<std::size_t>(in.gcount());
  if (total != kFileSize) state.SkipWithError("short read");
  benchmark::DoNotOptimize(run.data());
}

// Reads the whole stream one character at a time.
void ReadByCharacter(benchmark::State& state, std::istream& in) {
  std::size_t total = 0;
  unsigned sum = 0;
  for (int c; (c = in.get()) != std::char_traits<char>::eof(); ++total)
    sum += static_cast<unsigned>(c);
  if (total != kFileSize) state.SkipWithError("short read");
  benchmark::DoNotOptimize(sum);
}

// Arguments: the block size in KiB and the block count of the cache.
template <void (*Read)(benchmark::State&, std::istream&)>
void Cdfilebuf(benchmark::State& state) {
  const char* path = BenchFile::Path();
  if (zel::CDCache::Init(static_cast<std::uint32_t>(state.range(0)),
                         static_cast<std::uint32_t>(state.range(1))) == 0)
    state.SkipWithError("no memory for the cache");
  for (auto _ : state) {
    zel::cdfilebuf buf(path);
    std::istream in(&buf);
    Read(state, in);
  }
  zel::CDCache::Done();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

template <void (*Read)(benchmark::State&, std::istream&)>
void Ifstream(benchmark::State& state) {
  const char* path = BenchFile::Path();
  for (auto _ : state) {
    std::ifstream in(path, std::ios_base::binary);
    Read(state, in);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

void PlainRead(benchmark::State& state) {
  const char* path = BenchFile::Path();
  std::vector<char> run(kChunk);
  for (auto _ : state) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, run.data(), run.size())) > 0;)
      total += static_cast<std::size_t>(got);
    ::close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(run.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// The least any cache of whole blocks can do: read(2) of each 64 KiB block
// into page-aligned storage, then a copy out of it into the caller's buffer.
void ReadAndCopy(benchmark::State& state) {
  const char* path = BenchFile::Path();
  std::vector<char> run(kChunk);
  auto* block = static_cast<char*>(::operator new[](kChunk, std::align_val_t{4096}));
  for (auto _ : state) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, block, kChunk)) > 0;) {
      std::memcpy(run.data(), block, static_cast<std::size_t>(got));
      total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(run.data());
  }
  ::operator delete[](block, std::align_val_t{4096});
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// 16 blocks of 64 KiB, as an application reading in 64 KiB runs might set up
// the cache; 4 such blocks, whose 256 KiB stay in the processor's cache while
// a sequential read cycles through them; 16 blocks of 8 KiB, eight times the
// system calls. std::ifstream reads runs larger than its own buffer straight
// into the caller's, and smaller ones through its buffer.
BENCHMARK(PlainRead)->Name("read(2)/64KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndCopy)->Name("read(2)+memcpy/64KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadInRuns<kChunk>>)->Name("ifstream/read 64KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadInRuns<kChunk>>)
    ->Name("cdfilebuf/read 64KiB")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
    ->Args({64, 4})
    ->Args({8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadInRuns<kSmallRun>>)
    ->Name("ifstream/read 4KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadInRuns<kSmallRun>>)
    ->Name("cdfilebuf/read 4KiB")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
    ->Args({64, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadByCharacter>)->Name("ifstream/get")->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadByCharacter>)
    ->Name("cdfilebuf/get")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
