// SPDX-License-Identifier: MIT
// Reading a 256 MiB file that sits in the page cache: through std::istream
// over a cdfilebuf (bulk reads of 64 KiB and of 4 KiB, and get() one
// character at a time), beside std::ifstream and plain read(2) into a 64 KiB
// buffer, and read(2) into cache-like blocks followed by a copy out of them.
//
// Every run goes into a buffer at a fixed place in its page: on a page
// boundary, and 16 bytes past one (where the C library puts the start of a
// large allocation). Where the copies land in the page matters on some
// processors, so a buffer wherever the heap puts it would make the figures
// depend on what ran before.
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
#include "zelutils/binstream.h"
#include "zelutils/cdaccess.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;
constexpr std::size_t kChunk = std::size_t{64} << 10;
constexpr std::size_t kSmallRun = std::size_t{4} << 10;
constexpr std::size_t kPage = 4096;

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

// Storage of size bytes that starts pageOffset bytes past a page boundary.
class PlacedBuffer {
 public:
  PlacedBuffer(std::size_t size, std::size_t pageOffset)
      : storage_(static_cast<char*>(::operator new[](size + kPage, std::align_val_t{kPage}))),
        data_(storage_ + pageOffset) {
    std::memset(storage_, 0, size + kPage);
  }
  ~PlacedBuffer() { ::operator delete[](storage_, std::align_val_t{kPage}); }
  PlacedBuffer(const PlacedBuffer&) = delete;
  PlacedBuffer& operator=(const PlacedBuffer&) = delete;

  char* data() const { return data_; }

 private:
  char* storage_;
  char* data_;
};

// Reads the whole stream in runs of runSize bytes into a buffer pageOffset
// bytes past a page boundary.
template <std::size_t runSize, std::size_t pageOffset = 0>
void ReadInRuns(benchmark::State& state, std::istream& in) {
  const PlacedBuffer run(runSize, pageOffset);
  std::size_t total = 0;
  while (in.read(run.data(), static_cast<std::streamsize>(runSize)) || in.gcount() > 0)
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

// Reads the whole file through TBinaryInStream in runs of 64 KiB.
void BinaryInStreamRuns(benchmark::State& state) {
  const char* path = BenchFile::Path();
  if (zel::CDCache::Init(64, 16) == 0) state.SkipWithError("no memory for the cache");
  const PlacedBuffer run(kChunk, 0);
  for (auto _ : state) {
    zel::cdfilebuf buf(path);
    zel::TBinaryInStream in(&buf);
    for (std::size_t total = 0; total < kFileSize; total += kChunk) in.get(run.data(), kChunk);
    if (in.fail()) state.SkipWithError("short read");
    benchmark::DoNotOptimize(run.data());
  }
  zel::CDCache::Done();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// Seeks to random places in the first MiB of the file, which a cache of 16
// blocks of 64 KiB holds once they have been read, and reads 64 bytes at
// each.
constexpr int kSeeks = 1 << 16;
constexpr std::size_t kSeekRegion = std::size_t{1} << 20;
constexpr std::size_t kSeekRun = 64;

void SeekAndRead(benchmark::State& state, std::istream& in) {
  std::mt19937 random(2);
  char run[kSeekRun];
  unsigned sum = 0;
  for (int i = 0; i < kSeeks; ++i) {
    in.seekg(static_cast<std::streamoff>(random() % (kSeekRegion - kSeekRun)));
    if (!in.read(run, kSeekRun)) state.SkipWithError("short read");
    sum += static_cast<unsigned char>(run[0]);
  }
  benchmark::DoNotOptimize(sum);
}

void CdfilebufSeeks(benchmark::State& state) {
  const char* path = BenchFile::Path();
  if (zel::CDCache::Init(64, 16) == 0) state.SkipWithError("no memory for the cache");
  zel::cdfilebuf buf(path);
  std::istream in(&buf);
  for (auto _ : state) SeekAndRead(state, in);
  zel::CDCache::Done();
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void IfstreamSeeks(benchmark::State& state) {
  std::ifstream in(BenchFile::Path(), std::ios_base::binary);
  for (auto _ : state) SeekAndRead(state, in);
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void PlainRead(benchmark::State& state) {
  const char* path = BenchFile::Path();
  const PlacedBuffer run(kChunk, 0);
  for (auto _ : state) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, run.data(), kChunk)) > 0;)
      total += static_cast<std::size_t>(got);
    ::close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(run.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// The least any cache of whole blocks can do: read(2) of each 64 KiB block
// into page-aligned storage, then (with copy) a copy out of it into the
// caller's buffer. Arguments: the number of blocks the reads take in turn
// (1: always the same one, which stays in the processor's cache; 16: as a
// cache of 16 blocks read from start to end takes them, each one last used
// 15 blocks earlier) and whether to copy.
void ReadIntoBlocks(benchmark::State& state) {
  const char* path = BenchFile::Path();
  const auto blockCount = static_cast<std::size_t>(state.range(0));
  const bool copy = state.range(1) != 0;
  const PlacedBuffer run(kChunk, 0);
  const PlacedBuffer blocks(blockCount * kChunk, 0);
  for (auto _ : state) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (std::size_t next = 0;; next = (next + 1) % blockCount) {
      char* block = blocks.data() + next * kChunk;
      const ssize_t got = ::read(fd, block, kChunk);
      if (got <= 0) break;
      if (copy) std::memcpy(run.data(), block, static_cast<std::size_t>(got));
      total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (total != kFileSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(run.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}

// Caches of 16 blocks of 64 KiB, as an application reading in 64 KiB runs
// might set one up; of 4 such blocks, whose 256 KiB stay in the processor's
// cache while a sequential read cycles through them; of 4 blocks of 256 KiB,
// a quarter of the system calls; of 16 blocks of 8 KiB, eight times the
// system calls. std::ifstream reads runs larger than its own buffer straight
// into the caller's, and smaller ones through its buffer.
BENCHMARK(PlainRead)->Name("read(2)/64KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadIntoBlocks)
    ->Name("read(2) into blocks/64KiB")
    ->ArgNames({"blocks", "copy"})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadInRuns<kChunk>>)->Name("ifstream/read 64KiB")->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadInRuns<kChunk>>)
    ->Name("cdfilebuf/read 64KiB")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
    ->Args({64, 4})
    ->Args({256, 4})
    ->Args({8, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadInRuns<kChunk, 16>>)
    ->Name("ifstream/read 64KiB at page+16")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadInRuns<kChunk, 16>>)
    ->Name("cdfilebuf/read 64KiB at page+16")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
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
BENCHMARK(BinaryInStreamRuns)
    ->Name("TBinaryInStream/cdfilebuf/read 64KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IfstreamSeeks)->Name("ifstream/seek+read 64B")->Unit(benchmark::kMillisecond);
BENCHMARK(CdfilebufSeeks)->Name("cdfilebuf/seek+read 64B")->Unit(benchmark::kMillisecond);
BENCHMARK(Ifstream<ReadByCharacter>)->Name("ifstream/get")->Unit(benchmark::kMillisecond);
BENCHMARK(Cdfilebuf<ReadByCharacter>)
    ->Name("cdfilebuf/get")
    ->ArgNames({"blockKiB", "blocks"})
    ->Args({64, 16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
