// SPDX-License-Identifier: MIT
// The block cache and the cached file buffer: the recency order, the halving
// retry, handles, block boundaries, the block as the get area, seeks, nested
// opening, buffers sharing the cache and taking blocks from under each other,
// injected platform failures, and random reads through std::istream and
// TBinaryInStream compared with the file.
#include "zelutils/cdaccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <istream>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/cdaccess_support.h"
#include "zelutils/binstream.h"

namespace {

using zel::CDCache;
using zel::cdfilebuf;
using zel::testing::BlockTag;
using zel::testing::LruOrder;
using zel::testing::OwnedBlocks;
using zel::testing::PlatformOverride;
using zel::testing::RandomBytes;
using zel::testing::TempFile;

constexpr int kEof = std::char_traits<char>::eof();
// The handle that a block carries while it belongs to no buffer; Register never issues it.
constexpr std::uint32_t kFree = CDCache::kFreeHandle;

// The recency order right after Init: block 0 at the front, the highest index at the back, where
// the next claim takes it.
std::vector<std::uint32_t> IndexOrder(std::uint32_t count) {
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  return order;
}

// What underflow should give at position of contents.
int ByteAt(const std::vector<char>& contents, std::int64_t position) {
  if (position < 0 || position >= static_cast<std::int64_t>(contents.size())) return kEof;
  // The cast through unsigned char keeps a byte of 0xFF at 255. As a plain signed char it would
  // become -1 and could not be told from the end of the file.
  return static_cast<unsigned char>(contents[static_cast<std::size_t>(position)]);
}

// Moves by 0 from the current place, which reports the position and leaves it alone.
std::int64_t Tell(cdfilebuf& buf) {
  return static_cast<std::int64_t>(buf.pubseekoff(0, std::ios_base::cur));
}

// Every test starts without a cache, with handles issued from 0, and ends
// without a cache.
class CDCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache is static and outlives a test, so whatever is still there has to go before the
    // handles start over.
    CDCache::Done();
    CDCache::NextHandle = 0;
  }
  void TearDown() override { CDCache::Done(); }
};

TEST_F(CDCacheTest, InitSetsUpFreeBlocksAndClaimsTakeTheLeastRecentlyUsed) {
  ASSERT_EQ(CDCache::Init(8, 16), 1);
  EXPECT_EQ(CDCache::BufferSize, 8192u);
  ASSERT_EQ(CDCache::NumBuffers, 16u);
  EXPECT_EQ(LruOrder(), IndexOrder(16));
  for (std::uint32_t i = 0; i < 16; ++i) {
    const CDCache::TBuffer& block = CDCache::Buffer[i];
    EXPECT_EQ(block.Handle, kFree);
    EXPECT_EQ(block.Position, 0);
    EXPECT_EQ(block.Length, 0u);
    EXPECT_NE(block.Data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data) % 4096, 0u) << "block " << i;
  }

  // Each claim takes the block at the back and moves it to the front: first 15, then 14, 13 and
  // 12. That leaves 12, 13, 14, 15 in front of the untouched 0, 1 and so on.
  for (std::uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(CDCache::GetNewCacheBuffer(1, k * 8192), &CDCache::Buffer[15 - k]);
  const std::vector<std::uint32_t> lru = LruOrder();
  EXPECT_EQ(std::vector<std::uint32_t>(lru.begin(), lru.begin() + 6),
            (std::vector<std::uint32_t>{12, 13, 14, 15, 0, 1}));
}

TEST_F(CDCacheTest, InitTakesLargeBlocksAndRefusesEmptyOrOversizedOnes) {
  ASSERT_EQ(CDCache::Init(1024, 3), 1);
  EXPECT_EQ(CDCache::BufferSize, 1024u * 1024u);
  EXPECT_EQ(CDCache::NumBuffers, 3u);

  const std::pair<std::uint32_t, std::uint32_t> refused[] = {
      {0, 16}, {8, 0}, {CDCache::kMaxBlockSizeKiB + 1, 1}};
  for (const auto& [sizeKiB, count] : refused) {
    SCOPED_TRACE(testing::Message() << "Init(" << sizeKiB << ", " << count << ")");
    // A working cache is set up before each refused call, so the checks below show that a refusal
    // also removes the blocks that were there.
    ASSERT_EQ(CDCache::Init(1, 4), 1);
    EXPECT_EQ(CDCache::Init(sizeKiB, count), 0);
    EXPECT_EQ(CDCache::Buffer, nullptr);
    EXPECT_EQ(CDCache::Lru, nullptr);
    EXPECT_EQ(CDCache::NumBuffers, 0u);
  }
}

// Memory for a fixed number of blocks at a time.
std::uint32_t blocksThatFit = 0;
// Blocks handed out and not yet given back. The tests use it to see that a failed attempt keeps
// nothing.
std::uint32_t liveBlocks = 0;

char* LimitedAllocateBlock(std::size_t size) {
  // At the limit it answers as a platform without memory would, and the count stays as it is
  // because no block was handed out.
  if (liveBlocks == blocksThatFit) return nullptr;
  ++liveBlocks;
  return zel::detail::SystemPlatform().allocateBlock(size);
}

void LimitedReleaseBlock(char* block) {
  // A null pointer was never counted by the allocation, so it must not lower the count, which is
  // unsigned and would wrap below zero.
  if (block == nullptr) return;
  --liveBlocks;
  zel::detail::SystemPlatform().releaseBlock(block);
}

TEST_F(CDCacheTest, InitHalvesTheCountWhileMemoryRunsShort) {
  struct Case {
    std::uint32_t wanted;
    std::uint32_t fit;
    int result;
    std::uint32_t blocks;
  };
  // The rows with 9 and 10 mark the edge of the retry. 10 fails and halves to 5, which is tried
  // and fits. 9 halves to 4, which is not tried although 4 blocks would fit, so the result is 0.
  const Case cases[] = {
      {64, 100, 1, 64},  // enough memory
      {64, 8, 1, 8},     // 64, 32, 16, 8
      {64, 7, 0, 0},     // 8 halves to 4: no further try
      {10, 5, 1, 5},     // 5 is the smallest count tried after a halving
      {9, 4, 0, 0},      // 9 halves to 4
      {4, 3, 0, 0},      // a small first request is tried once
      {3, 3, 1, 3},
  };
  PlatformOverride platform;
  platform.calls().allocateBlock = &LimitedAllocateBlock;
  platform.calls().releaseBlock = &LimitedReleaseBlock;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.fit << " fit");
    blocksThatFit = c.fit;
    EXPECT_EQ(CDCache::Init(1, c.wanted), c.result);
    EXPECT_EQ(CDCache::NumBuffers, c.blocks);
    EXPECT_EQ(liveBlocks, c.blocks) << "a failed attempt left blocks behind";
    if (c.result == 1) {
      EXPECT_EQ(LruOrder(), IndexOrder(c.blocks));
    } else {
      EXPECT_EQ(CDCache::Buffer, nullptr);
      EXPECT_EQ(CDCache::Lru, nullptr);
    }
    // The blocks have to go back while the counting release is still installed; otherwise
    // liveBlocks would stay up and spoil the limit of the next case.
    CDCache::Done();
    EXPECT_EQ(liveBlocks, 0u);
  }
}

TEST_F(CDCacheTest, FindCacheLooksForTheBlockThatHoldsTheOffset) {
  ASSERT_EQ(CDCache::Init(4, 4), 1);
  // With blocks of 4096 bytes this one covers the offsets 8192 to 12287. The lookups below try
  // both edges, the first offset outside on either side, and the right offset under another
  // handle.
  CDCache::TBuffer* block = CDCache::GetNewCacheBuffer(1, 8192);
  EXPECT_EQ(CDCache::FindCache(1, 10000), block);
  EXPECT_EQ(CDCache::FindCache(1, 8192), block);
  EXPECT_EQ(CDCache::FindCache(1, 12287), block);
  EXPECT_EQ(CDCache::FindCache(1, 8191), nullptr);
  EXPECT_EQ(CDCache::FindCache(1, 12288), nullptr);
  EXPECT_EQ(CDCache::FindCache(2, 10000), nullptr);
}

TEST_F(CDCacheTest, AHitMovesTheBlockToTheFront) {
  ASSERT_EQ(CDCache::Init(1, 6), 1);
  // Claims take blocks 5, 4, ..., 0: block i holds the offset (5 - i) * 1024.
  for (std::int64_t k = 0; k < 6; ++k) CDCache::GetNewCacheBuffer(1, k * 1024);
  ASSERT_EQ(LruOrder(), IndexOrder(6));

  // The offset 2048 is the third one claimed and so lies in block 3. The block moves from place 3
  // to the front, blocks 0, 1 and 2 shift back by one, and 4 and 5 keep their places.
  EXPECT_EQ(CDCache::FindCache(1, 2 * 1024), &CDCache::Buffer[3]);  // place 3
  EXPECT_EQ(LruOrder(), (std::vector<std::uint32_t>{3, 0, 1, 2, 4, 5}));
  EXPECT_EQ(CDCache::FindCache(1, 2 * 1024 + 5), &CDCache::Buffer[3]);  // place 0
  // A lookup that finds nothing must leave the order alone.
  EXPECT_EQ(CDCache::FindCache(1, 99999), nullptr);
  EXPECT_EQ(LruOrder(), (std::vector<std::uint32_t>{3, 0, 1, 2, 4, 5}));
}

TEST_F(CDCacheTest, WithOneBlockAClaimRetagsIt) {
  ASSERT_EQ(CDCache::Init(1, 1), 1);
  EXPECT_EQ(CDCache::GetNewCacheBuffer(1, 0), &CDCache::Buffer[0]);
  // The only block is both the front and the back of the order, so it is taken from handle 1 at
  // once. Its length goes back to 0 until someone fills it.
  EXPECT_EQ(CDCache::GetNewCacheBuffer(2, 1024), &CDCache::Buffer[0]);
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{2, 1024, 0}}));
  EXPECT_EQ(LruOrder(), (std::vector<std::uint32_t>{0}));
}

TEST_F(CDCacheTest, UnregisterFreesTheBlocksToTheBackInIndexOrder) {
  ASSERT_EQ(CDCache::Init(1, 10), 1);
  const std::vector<std::uint32_t> order{7, 3, 2, 9, 0, 1, 4, 5, 6, 8};
  // The order and the owners are written straight into the cache to get a mixed state. The list
  // has to hold each index from 0 to 9 exactly once, as the cache relies on it to find its blocks.
  std::copy(order.begin(), order.end(), CDCache::Lru);
  CDCache::Buffer[2].Handle = 5;
  CDCache::Buffer[2].Position = 2048;
  CDCache::Buffer[2].Length = 100;
  CDCache::Buffer[7].Handle = 5;
  CDCache::Buffer[3].Handle = 6;

  CDCache::Unregister(4);  // owns no block
  EXPECT_EQ(LruOrder(), order);
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{5, 0, 0}, {5, 2048, 100}, {6, 0, 0}}));

  CDCache::Unregister(5);
  // Blocks 7 and 2 leave their places and the others close up in their old order. The freed ones
  // follow at the back by index, 2 before 7, although 7 was the more recent. The next claim
  // therefore takes 7.
  EXPECT_EQ(LruOrder(), (std::vector<std::uint32_t>{3, 9, 0, 1, 4, 5, 6, 8, 2, 7}));
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{6, 0, 0}}));
  EXPECT_EQ(CDCache::Buffer[2].Position, 2048);  // only the tag changes
  EXPECT_EQ(CDCache::Buffer[2].Length, 100u);
  EXPECT_EQ(CDCache::GetNewCacheBuffer(6, 1024), &CDCache::Buffer[7]);
}

TEST_F(CDCacheTest, RegisterIssuesTheLastHandleAgainOnceItIsGivenBack) {
  EXPECT_EQ(CDCache::Register(), 0u);
  EXPECT_EQ(CDCache::Register(), 1u);
  EXPECT_EQ(CDCache::Register(), 2u);
  // 2 is the handle issued last, so giving it back lets the counter step back and 2 comes out
  // again. 0 is not the last one, so after its return the counter simply goes on to 3.
  CDCache::Unregister(2);
  EXPECT_EQ(CDCache::Register(), 2u);
  CDCache::Unregister(0);
  EXPECT_EQ(CDCache::Register(), 3u);
  for (std::uint32_t h : {1u, 2u, 3u}) CDCache::Unregister(h);
}

TEST_F(CDCacheTest, AfterWrappingRegisterSkipsTheFreeMarkAndHandlesInUse) {
  const std::uint32_t held = CDCache::Register();  // 0
  // Puts the counter just below the free mark. After this handle comes the mark itself, which is
  // skipped, then 0, which is still held, so the next one issued is 1.
  CDCache::NextHandle = kFree - 1;
  const std::uint32_t last = CDCache::Register();
  EXPECT_EQ(last, kFree - 1);
  const std::uint32_t wrapped = CDCache::Register();
  EXPECT_EQ(wrapped, 1u);
  CDCache::Unregister(wrapped);
  EXPECT_EQ(CDCache::Register(), 1u);
  for (std::uint32_t h : {held, last, wrapped}) CDCache::Unregister(h);
}

TEST_F(CDCacheTest, WithoutBlocksTheOperationsFindAndClaimNothing) {
  EXPECT_EQ(CDCache::FindCache(0, 0), nullptr);
  EXPECT_EQ(CDCache::GetNewCacheBuffer(0, 0), nullptr);
  // Giving back a handle and taking the cache down must both be harmless when there are no blocks.
  CDCache::Unregister(0);
  CDCache::Done();
  EXPECT_EQ(CDCache::Buffer, nullptr);

  EXPECT_EQ(CDCache::TryAllocation(0), 0);
  // With a block size of 0 there is nothing to allocate, so the attempt has to fail and leave no
  // block table behind.
  CDCache::BufferSize = 0;  // as before the first Init
  EXPECT_EQ(CDCache::TryAllocation(4), 0);
  EXPECT_EQ(CDCache::Buffer, nullptr);
}

// A cache of eight 1 KiB blocks; handles are issued from 0, so the first
// buffer opened in a test has the handle 0 and the next one 1.
class CDFileBufTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDCache::NextHandle = 0;
    // Init replaces any cache that is still there, so no Done is needed first.
    ASSERT_EQ(CDCache::Init(1, 8), 1);
  }
  void TearDown() override { CDCache::Done(); }
};

TEST_F(CDFileBufTest, ReadsEveryByteOutOfWholeBlocks) {
  struct Case {
    std::size_t size;
    std::vector<BlockTag> blocks;  // of handle 0, after reading to the end
  };
  // The tags are handle, offset and length. 5000 bytes fill four blocks of 1024 and leave 904. A
  // file of exactly 1024 bytes also claims a second block with length 0: only the try to read
  // there shows that the file has ended.
  const Case cases[] = {
      {0, {{0, 0, 0}}},
      {1, {{0, 0, 1}}},
      {1024, {{0, 0, 1024}, {0, 1024, 0}}},
      {1025, {{0, 0, 1024}, {0, 1024, 1}}},
      {5000, {{0, 0, 1024}, {0, 1024, 1024}, {0, 2048, 1024}, {0, 3072, 1024}, {0, 4096, 904}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file of " << c.size << " bytes");
    const std::vector<char> contents = RandomBytes(c.size, 1);
    TempFile file(contents);
    std::vector<std::uint32_t> lruAfterEachByte;
    // The single characters must come first, since their round records the order that the bulk
    // round is compared with.
    for (bool bulk : {false, true}) {
      SCOPED_TRACE(bulk ? "bulk" : "one by one");
      // The buffer of the round before has been destroyed, and the expected tags name handle 0, so
      // the counter and the cache start afresh for each round.
      CDCache::NextHandle = 0;
      ASSERT_EQ(CDCache::Init(1, 8), 1);
      cdfilebuf buf(file.path());
      // Ten places more than the file has, so that the bulk read runs into the end just as the
      // loop does.
      std::vector<char> read(c.size + 10);
      std::size_t got = 0;
      if (bulk) {
        got = static_cast<std::size_t>(
            buf.sgetn(read.data(), static_cast<std::streamsize>(read.size())));
      } else {
        for (int ch; (ch = buf.sbumpc()) != kEof;) read[got++] = static_cast<char>(ch);
      }
      read.resize(got);
      EXPECT_EQ(read, contents);
      EXPECT_EQ(buf.sgetc(), kEof);
      EXPECT_EQ(OwnedBlocks(), c.blocks);
      if (bulk)
        EXPECT_EQ(LruOrder(), lruAfterEachByte);
      else
        lruAfterEachByte = LruOrder();
    }
  }
}

// Bulk reads copy out of blocks that start on a page boundary, and take
// another route when the caller's buffer lies less than a cache line past
// the block's place in its page. Wherever the buffer lies, every byte must
// arrive, and nothing around the run may be touched.
TEST_F(CDFileBufTest, BulkReadsDeliverTheFileWhereverTheBufferLiesInItsPage) {
  constexpr std::size_t kPage = 4096;
  constexpr char kUntouched = '?';
  const std::vector<char> contents = RandomBytes(5000, 27);
  TempFile file(contents);
  cdfilebuf buf(file.path());
  std::vector<char> storage(3 * kPage + contents.size());
  // The distance to the next page boundary lies between 1 and 4096. At least one byte therefore
  // lies in front of the run even at offset 0, and the check for touched bytes has something to
  // look at.
  char* const page =
      storage.data() + (kPage - reinterpret_cast<std::uintptr_t>(storage.data()) % kPage);
  // From 1000 the first block yields only 24 bytes, so a longer run goes on at the start of the
  // next block with its target 24 bytes further along. The largest case ends at 3500, inside the
  // 5000 bytes, so each read must be complete.
  for (const std::size_t from : std::initializer_list<std::size_t>{0, 5, 1000}) {
    for (const std::size_t count :
         std::initializer_list<std::size_t>{1, 63, 64, 65, 200, 1024, 2500}) {
      // The offsets run from the page start to beyond two cache lines of 64 bytes, so the target
      // comes to lie on both sides of the limit that selects the route.
      for (std::size_t offset = 0; offset <= 130; ++offset) {
        SCOPED_TRACE(testing::Message()
                     << count << " bytes from " << from << " to page offset " << offset);
        std::fill(storage.begin(), storage.end(), kUntouched);
        char* const run = page + offset;
        ASSERT_EQ(buf.pubseekpos(static_cast<std::streamoff>(from)),
                  static_cast<std::streamoff>(from));
        ASSERT_EQ(buf.sgetn(run, static_cast<std::streamsize>(count)),
                  static_cast<std::streamsize>(count));
        ASSERT_TRUE(
            std::equal(run, run + count, contents.begin() + static_cast<std::ptrdiff_t>(from)));
        // The bytes in front of the run and behind it are checked separately, to catch a copy that
        // starts early or writes past the count.
        ASSERT_TRUE(std::all_of(storage.data(), run, [](char c) { return c == kUntouched; }));
        ASSERT_TRUE(std::all_of(run + count, storage.data() + storage.size(),
                                [](char c) { return c == kUntouched; }));
      }
    }
  }
}

// Counts the block reads that reach the file: each one starts with a pread at
// the block's offset (a short last block takes a second one, which finds the
// end of the file).
int blockReads = 0;
ssize_t CountingPread(int fd, void* into, std::size_t count, off_t offset) {
  // A follow-up read inside a block starts at an offset that is no multiple of the block size and
  // is not counted. BufferSize must not be 0 here, so a cache has to exist.
  if (offset % CDCache::BufferSize == 0) ++blockReads;
  return ::pread(fd, into, count, offset);
}

TEST_F(CDFileBufTest, BulkReadsCauseTheSameCacheTrafficAsSingleCharacters) {
  const std::vector<char> contents = RandomBytes(6000, 2);
  TempFile file(contents);
  PlatformOverride platform;
  platform.calls().pread = &CountingPread;

  // Runs the same seeks and reads by both routes on a cache of three blocks
  // shared by two buffers, and records the cache after every read.
  using Snapshot = std::pair<std::vector<std::uint32_t>, std::vector<BlockTag>>;
  auto run = [&](bool bulk) {
    // Both routes need the same starting point, as the log holds handles, the block order and the
    // number of reads.
    CDCache::NextHandle = 0;
    EXPECT_EQ(CDCache::Init(1, 3), 1);
    blockReads = 0;
    cdfilebuf bufs[2] = {cdfilebuf(file.path()), cdfilebuf(file.path())};
    // The fixed seed gives both routes the same steps. Buffer, position and count are drawn before
    // the routes part, so neither draws more numbers than the other.
    std::mt19937 random(3);
    std::vector<std::pair<Snapshot, int>> log;
    for (int step = 0; step < 300; ++step) {
      cdfilebuf& buf = bufs[random() % 2];
      // Positions go up to 6499 while the file has 6000 bytes, so some reads start beyond its end.
      buf.pubseekpos(static_cast<std::streamoff>(random() % 6500));
      const auto count = static_cast<std::streamsize>(random() % 2500);
      std::vector<char> read(static_cast<std::size_t>(count));
      if (bulk) {
        buf.sgetn(read.data(), count);
      } else {
        // Unlike the bulk read, the loop goes on after the end of the file. The logs agree only if
        // those further tries cause no block reads and leave the order as it is.
        for (std::streamsize i = 0; i < count; ++i) buf.sbumpc();
      }
      log.emplace_back(Snapshot{LruOrder(), OwnedBlocks()}, blockReads);
    }
    return log;
  };
  EXPECT_EQ(run(true), run(false));
}

TEST_F(CDFileBufTest, SeeksInEveryDirection) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto beg = std::ios_base::beg;
  constexpr auto cur = std::ios_base::cur;
  constexpr auto end = std::ios_base::end;
  struct Case {
    std::int64_t off;
    std::ios_base::seekdir dir;
    std::int64_t result;  // -1: fails and the position stays at 100
  };
  // A target past the end is accepted, and reading there gives the end of the file; a target below
  // 0 is refused. The largest offset is valid from the start, but from the position 100 the sum
  // would overflow, so that seek must fail as well.
  const Case cases[] = {
      {3000, beg, 3000}, {0, cur, 100},     {25, cur, 125},    {-100, cur, 0},  {-101, cur, -1},
      {-1, beg, -1},     {0, end, 5000},    {-10, end, 4990},  {10, end, 5010}, {-5000, end, 0},
      {-5001, end, -1},  {6000, beg, 6000}, {kMax, beg, kMax}, {kMax, cur, -1},
  };
  const std::vector<char> contents = RandomBytes(5000, 4);
  TempFile file(contents);
  cdfilebuf buf(file.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.off << ", direction " << c.dir);
    // Each case starts from 100 again: the relative seeks count from it, and a refused seek must
    // leave it in place.
    ASSERT_EQ(buf.pubseekpos(100), 100);
    EXPECT_EQ(buf.pubseekoff(c.off, c.dir), c.result);
    const std::int64_t position = c.result == -1 ? 100 : c.result;
    EXPECT_EQ(Tell(buf), position);
    EXPECT_EQ(buf.sgetc(), ByteAt(contents, position));
  }
  EXPECT_EQ(buf.pubseekpos(3000), 3000);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 3000));
}

TEST_F(CDFileBufTest, TheWaitingCharacterCountsInThePositionAndASeekDiscardsIt) {
  const std::vector<char> contents = RandomBytes(3000, 5);
  TempFile file(contents);
  cdfilebuf buf(file.path());

  EXPECT_EQ(buf.sgetc(), ByteAt(contents, 0));
  EXPECT_EQ(Tell(buf), 0);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
  // Looks at byte 1 without taking it. The seek that follows must drop it, or the next read would
  // give byte 1 instead of byte 5.
  EXPECT_EQ(buf.sgetc(), ByteAt(contents, 1));
  EXPECT_EQ(buf.pubseekoff(5, std::ios_base::beg), 5);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 5));

  // A character put back after a bulk read across a block edge is taken again.
  char run[1100];
  // The run starts at 6 and ends at 1106, so it crosses the block edge at 1024. The last character
  // taken is the one at 1105.
  ASSERT_EQ(buf.sgetn(run, sizeof run), 1100);
  EXPECT_EQ(buf.sungetc(), ByteAt(contents, 1105));
  EXPECT_EQ(Tell(buf), 1105);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 1105));

  std::istream in(&buf);
  in.seekg(2000);
  EXPECT_EQ(in.peek(), ByteAt(contents, 2000));
  EXPECT_EQ(in.tellg(), 2000);
  EXPECT_EQ(in.get(), ByteAt(contents, 2000));
  EXPECT_EQ(in.tellg(), 2001);
}

// Fails only the call that measures the file; the other seeks go through to the system.
off_t FailingSeekToEnd(int fd, off_t offset, int whence) {
  if (whence == SEEK_END) {
    errno = EIO;
    return -1;
  }
  return ::lseek(fd, offset, whence);
}

TEST_F(CDFileBufTest, ASeekFromTheEndFailsWithoutALength) {
  const std::vector<char> contents = RandomBytes(100, 6);
  TempFile file(contents);
  cdfilebuf closed;
  // A closed buffer has no file to measure, so there is no end to count from.
  EXPECT_EQ(closed.pubseekoff(0, std::ios_base::end), -1);

  cdfilebuf buf(file.path());
  buf.pubseekpos(40);
  PlatformOverride platform;
  platform.calls().lseek = &FailingSeekToEnd;
  // The length is needed before the target can be worked out. When it cannot be had, the position
  // stays at 40 and reading goes on from there, which needs no length.
  EXPECT_EQ(buf.pubseekoff(-10, std::ios_base::end), -1);
  EXPECT_EQ(Tell(buf), 40);
  EXPECT_EQ(buf.sgetc(), ByteAt(contents, 40));
}

TEST_F(CDFileBufTest, OpeningNestsAndOnlyTheLastCloseClosesTheFile) {
  const std::vector<char> first = RandomBytes(2000, 7);
  const std::vector<char> second = RandomBytes(2000, 8);
  TempFile firstFile(first), secondFile(second);
  cdfilebuf buf;
  EXPECT_EQ(buf.close(), nullptr);
  EXPECT_EQ(buf.fd(), -1);

  ASSERT_EQ(buf.open(firstFile.path()), &buf);
  const int fd = buf.fd();
  EXPECT_GE(fd, 0);
  EXPECT_EQ(buf.open(secondFile.path()), &buf);  // counted, name ignored
  EXPECT_EQ(buf.fd(), fd);
  EXPECT_EQ(buf.sbumpc(), ByteAt(first, 0));

  // Two opens need two closes. The first one only lowers the count: the descriptor stays the same
  // and reading goes on at byte 1.
  EXPECT_EQ(buf.close(), &buf);
  EXPECT_EQ(buf.fd(), fd);
  EXPECT_EQ(buf.sbumpc(), ByteAt(first, 1));
  EXPECT_EQ(buf.close(), &buf);
  EXPECT_EQ(buf.fd(), -1);
  EXPECT_TRUE(OwnedBlocks().empty());
  EXPECT_EQ(buf.close(), nullptr);
  EXPECT_EQ(buf.sgetc(), kEof);

  // Opened again, the buffer reads on from where it was.
  ASSERT_EQ(buf.open(secondFile.path()), &buf);
  // Closing does not reset the position. Two characters were taken from the first file, so the
  // second one is read from its third byte.
  EXPECT_EQ(buf.sbumpc(), ByteAt(second, 2));
}

TEST_F(CDFileBufTest, AFileThatCannotBeOpenedLeavesTheBufferClosed) {
  const std::string missing = (zel::testing::ScratchFolder() / "no_such_file").string();
  cdfilebuf buf(missing.c_str());
  EXPECT_EQ(buf.fd(), -1);
  EXPECT_EQ(buf.sgetc(), kEof);
  EXPECT_EQ(buf.open(missing.c_str()), nullptr);
  EXPECT_EQ(buf.open(nullptr), nullptr);
  EXPECT_EQ(buf.close(), nullptr);

  const std::vector<char> contents = RandomBytes(10, 9);
  TempFile file(contents);
  // The failed attempts above must not have been counted: one open here is matched by one close,
  // and the second close finds nothing open.
  ASSERT_EQ(buf.open(file.path()), &buf);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
  EXPECT_EQ(buf.close(), &buf);
  EXPECT_EQ(buf.close(), nullptr);
}

TEST_F(CDFileBufTest, DestructionAndInitCloseTheFileHoweverOftenItWasOpened) {
  const std::vector<char> contents = RandomBytes(3000, 10);
  TempFile file(contents);
  {
    cdfilebuf buf(file.path());
    // Opened twice and never closed, so the destructor has to end both at once and give back the
    // blocks and the handle.
    buf.open(file.path());
    EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
    EXPECT_FALSE(OwnedBlocks().empty());
  }
  EXPECT_TRUE(OwnedBlocks().empty());
  EXPECT_EQ(CDCache::NextHandle, 0u) << "the handle was not given back";

  cdfilebuf buf(file.path());
  buf.open(file.path());
  buf.pubseekpos(1500);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 1500));
  // Unlike a close, this ends all nested openings in one step and also sets the position back. The
  // read after the next open therefore starts at byte 0 and not at 1501.
  buf.init();
  EXPECT_EQ(buf.fd(), -1);
  EXPECT_TRUE(OwnedBlocks().empty());
  ASSERT_EQ(buf.open(file.path()), &buf);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
}

TEST_F(CDFileBufTest, TwoBuffersOnOneFileReadIndependentlyFromTheirOwnBlocks) {
  const std::vector<char> contents = RandomBytes(3000, 11);
  TempFile file(contents);
  cdfilebuf a(file.path()), b(file.path());
  a.pubseekpos(1500);
  // The turns alternate at each byte, so a position or a get area shared by the two buffers would
  // show at once.
  for (std::int64_t i = 0; i < 600; ++i) {
    ASSERT_EQ(a.sbumpc(), ByteAt(contents, 1500 + i));
    ASSERT_EQ(b.sbumpc(), ByteAt(contents, i));
  }
  // Blocks belong to a handle and not to a file. The first buffer reads the bytes 1500 to 2099,
  // which lie in the blocks at 1024 and 2048, the last with 3000 - 2048 = 952 bytes. The second
  // stays within its own block at 0.
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{0, 1024, 1024}, {0, 2048, 952}, {1, 0, 1024}}));
}

TEST_F(CDFileBufTest, ABlockPushedOutByAnotherBufferIsReadAgain) {
  ASSERT_EQ(CDCache::Init(1, 2), 1);
  const std::vector<char> mine = RandomBytes(1000, 12);
  const std::vector<char> other = RandomBytes(3000, 13);
  TempFile myFile(mine), otherFile(other);
  PlatformOverride platform;
  platform.calls().pread = &CountingPread;
  blockReads = 0;

  cdfilebuf a(myFile.path()), b(otherFile.path());
  EXPECT_EQ(a.sbumpc(), ByteAt(mine, 0));
  char run[2048];
  ASSERT_EQ(b.sgetn(run, sizeof run), 2048);  // claims both blocks
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{1, 0, 1024}, {1, 1024, 1024}}));
  // One read for the first buffer and two for the second.
  EXPECT_EQ(blockReads, 3);

  for (std::int64_t i = 1; i < 1000; ++i) ASSERT_EQ(a.sbumpc(), ByteAt(mine, i));
  // The lost block is fetched once more, and the remaining 999 bytes all come out of that one
  // read.
  EXPECT_EQ(blockReads, 4);
}

// Fails every block read with the error failingReadError.
int failingReadError = 0;
ssize_t FailingPread(int, void*, std::size_t, off_t) {
  errno = failingReadError;
  return -1;
}

TEST_F(CDFileBufTest, AFailedBlockReadServesNothingStaleAndIsTriedAgain) {
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {{"offset refused", EINVAL}, {"read error", EIO}};
  const std::vector<char> mine = RandomBytes(1000, 14);
  const std::vector<char> other = RandomBytes(2048, 15);
  TempFile myFile(mine), otherFile(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CDCache::Init(1, 2), 1);
    // Fills the cache with foreign bytes first. If the failed read left the claimed block looking
    // valid, these bytes would be handed out as the content of the other file.
    cdfilebuf filler(otherFile.path());  // both blocks now hold its bytes
    char run[2048];
    ASSERT_EQ(filler.sgetn(run, sizeof run), 2048);

    cdfilebuf buf(myFile.path());
    {
      // The failing call is in force only up to the end of this block, so the read behind it
      // reaches the file again.
      PlatformOverride platform;
      failingReadError = c.error;
      platform.calls().pread = &FailingPread;
      EXPECT_EQ(buf.sgetc(), kEof);
      // A claim puts its block at the front of the order, so this is the one the failed read had
      // taken. It must be free and empty: with its tag still on it, the next lookup would find it
      // and not try the file again.
      const CDCache::TBuffer& claimed = CDCache::Buffer[CDCache::Lru[0]];
      EXPECT_EQ(claimed.Length, 0u);
      EXPECT_EQ(claimed.Handle, kFree);
      std::istream in(&buf);
      EXPECT_EQ(in.read(run, 10).gcount(), 0);
    }
    EXPECT_EQ(buf.sgetc(), ByteAt(mine, 0));
  }
}

// Delivers at most 7 bytes a call, after an interruption on every other call.
ssize_t ShortInterruptedRead(int fd, void* into, std::size_t count, off_t offset) {
  // Keeps its value between calls, so interruptions and short deliveries take turns over the whole
  // test.
  static bool interrupt = false;
  interrupt = !interrupt;
  if (interrupt) {
    errno = EINTR;
    return -1;
  }
  return ::pread(fd, into, std::min<std::size_t>(count, 7), offset);
}

TEST_F(CDFileBufTest, ShortAndInterruptedReadsStillFillWholeBlocks) {
  const std::vector<char> contents = RandomBytes(2500, 16);
  TempFile file(contents);
  PlatformOverride platform;
  platform.calls().pread = &ShortInterruptedRead;
  cdfilebuf buf(file.path());
  std::vector<char> read(3000);
  read.resize(static_cast<std::size_t>(buf.sgetn(read.data(), 3000)));
  EXPECT_EQ(read, contents);
  // The blocks must look as if each had been read in one go: 1024, 1024 and the remaining 452
  // bytes. A block closed after the first 7 bytes would show here as a short length.
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{0, 0, 1024}, {0, 1024, 1024}, {0, 2048, 452}}));
}

TEST_F(CDFileBufTest, WithoutACacheReadsGiveEofAndTheCacheCanComeLater) {
  const std::vector<char> contents = RandomBytes(3000, 17);
  TempFile file(contents);
  CDCache::Done();
  CDCache::BufferSize = 0;  // as before the first Init
  cdfilebuf buf(file.path());
  // The position is kept by the buffer and not by a block, so seeking works without a cache. Once
  // one exists, the same buffer reads from 1500 without being opened again.
  EXPECT_EQ(buf.pubseekoff(1500, std::ios_base::beg), 1500);
  EXPECT_EQ(Tell(buf), 1500);
  EXPECT_EQ(buf.sgetc(), kEof);

  ASSERT_EQ(CDCache::Init(1, 4), 1);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 1500));
  EXPECT_EQ(Tell(buf), 1501);
}

TEST_F(CDFileBufTest, DoneLeavesNoBufferWithADestroyedBlock) {
  const std::vector<char> contents = RandomBytes(3000, 18);
  TempFile file(contents);
  cdfilebuf buf(file.path());
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
  // The get area pointed into a block that is gone now. The buffer must notice this and give the
  // end of the file, while it keeps its position 1 for the next cache.
  CDCache::Done();
  EXPECT_EQ(buf.sgetc(), kEof);
  ASSERT_EQ(CDCache::Init(1, 8), 1);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 1));
  ASSERT_EQ(CDCache::Init(2, 8), 1);  // another block size
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 2));
  buf.pubseekpos(2500);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 2500));
  // The block size is now 2048, so the offsets have to be worked out anew: 2500 lies in the block
  // at 2048, which holds the last 952 bytes. The handle 0 has survived both changes of the cache.
  EXPECT_EQ(OwnedBlocks(), (std::vector<BlockTag>{{0, 0, 2048}, {0, 2048, 952}}));
}

TEST_F(CDFileBufTest, FilesBeyondTwoGibibytesReadAndSeekToTheirEnd) {
  constexpr std::int64_t k2GiB = std::int64_t{1} << 31;
  TempFile file({});
  const int fd = ::open(file.path(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // The letters are placed across the 2 GiB mark, four before it and four behind it, so reading
  // them needs offsets on both sides of the signed 32-bit limit. With blocks of 4096 bytes the
  // mark is also a block edge.
  const bool sparse =
      ::ftruncate(fd, k2GiB + 4096) == 0 && ::pwrite(fd, "ABCDEFGH", 8, k2GiB - 4) == 8;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no room for a sparse file of 2 GiB";

  ASSERT_EQ(CDCache::Init(4, 4), 1);
  cdfilebuf buf(file.path());
  std::istream in(&buf);
  in.seekg(k2GiB - 4);
  char bytes[8];
  ASSERT_TRUE(in.read(bytes, 8));
  EXPECT_EQ(std::string(bytes, 8), "ABCDEFGH");
  EXPECT_EQ(in.tellg(), k2GiB + 4);
  in.seekg(0, std::ios_base::end);
  EXPECT_EQ(in.tellg(), k2GiB + 4096);
  in.seekg(-1, std::ios_base::cur);
  // The last byte lies in the part of the file that was never written, which reads as 0.
  EXPECT_EQ(in.get(), 0);
  EXPECT_EQ(in.get(), kEof);
}

// One reader: a buffer, both kinds of stream on it, the position they should
// be at, and whether the character before it was just taken (and so can be
// put back).
struct Reader {
  explicit Reader(const char* name) : buf(name), in(&buf), binary(&buf) {}
  // Has to stay in front of the two streams: members are built in this order, and both streams
  // take the address of the buffer.
  cdfilebuf buf;
  std::istream in;
  zel::TBinaryInStream binary;
  std::int64_t position = 0;
  bool justTook = false;
};

// Four readers of one file take turns at random seeks, peeks, single
// characters, put-backs and runs, on caches so small that they keep taking
// blocks from under each other's get areas.
TEST_F(CDFileBufTest, RandomReadsThroughSeveralStreamsMatchTheFile) {
  const std::vector<char> contents = RandomBytes(20000, 19);
  const auto size = static_cast<std::int64_t>(contents.size());
  TempFile file(contents);
  for (const std::uint32_t blocks : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << blocks << " blocks");
    ASSERT_EQ(CDCache::Init(1, blocks), 1);
    std::vector<std::unique_ptr<Reader>> readers;
    // The readers are held by pointer so that they stay in place when the vector grows; their
    // streams refer to the buffer inside the same object.
    for (int i = 0; i < 4; ++i) readers.push_back(std::make_unique<Reader>(file.path()));

    std::mt19937 random(20 + blocks);
    auto uniform = [&](std::int64_t low, std::int64_t high) {
      return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    // Whether run begins with the count bytes of the file from offset from.
    auto matches = [&](const std::vector<char>& run, std::int64_t from, std::int64_t count) {
      return count == 0 || std::equal(run.begin(), run.begin() + count, contents.begin() + from);
    };
    for (int step = 0; step < 20000; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      Reader& r = *readers[static_cast<std::size_t>(uniform(0, 3))];
      bool took = false;
      switch (uniform(0, 8)) {
        case 0:
        case 1: {  // a seek, through either stream
          const std::ios_base::seekdir dirs[] = {std::ios_base::beg, std::ios_base::cur,
                                                 std::ios_base::end};
          const std::int64_t origins[] = {0, r.position, size};
          const auto d = static_cast<std::size_t>(uniform(0, 2));
          // The range is wide enough for targets before the start, which must fail, and for
          // positions past the end, which are valid and read as the end of the file.
          const std::int64_t off = uniform(-size - 2000, size + 2000);
          const std::int64_t target = origins[d] + off;
          const bool failed = uniform(0, 1) == 0 ? r.in.seekg(off, dirs[d]).fail()
                                                 : r.binary.seekg(off, dirs[d]).fail() != 0;
          ASSERT_EQ(failed, target < 0);
          if (target >= 0) r.position = target;
          break;
        }
        case 2:  // one character, through either stream
          ASSERT_EQ(uniform(0, 1) == 0 ? r.in.get() : r.binary.get(), ByteAt(contents, r.position));
          // At the end nothing was taken, so the position stays and there is nothing to put back.
          took = r.position < size;
          if (took) ++r.position;
          break;
        case 3:
          // A peek may fetch the next block, which ends the put-back.
          ASSERT_EQ(r.in.peek(), ByteAt(contents, r.position));
          break;
        case 4: {  // a run through std::istream: as much as there is
          std::vector<char> run(static_cast<std::size_t>(uniform(0, 3000)));
          r.in.read(run.data(), static_cast<std::streamsize>(run.size()));
          const std::int64_t expected =
              std::clamp<std::int64_t>(size - r.position, 0, static_cast<std::int64_t>(run.size()));
          ASSERT_EQ(r.in.gcount(), expected);
          ASSERT_TRUE(matches(run, r.position, expected));
          r.position += expected;
          // Running into the end of the file ends the put-back.
          took = expected > 0 && expected == static_cast<std::int64_t>(run.size());
          break;
        }
        case 5: {  // a run through TBinaryInStream: all of it or nothing
          const auto count = uniform(0, 3000);
          const std::vector<char> untouched(static_cast<std::size_t>(count), '?');
          std::vector<char> run = untouched;
          r.binary.get(run.data(), run.size());
          // A run of no characters succeeds even past the end. It takes nothing either, so a
          // character that could be put back before can still be put back.
          if (count == 0 || r.position + count <= size) {
            ASSERT_EQ(r.binary.fail(), 0);
            ASSERT_TRUE(matches(run, r.position, count));
            r.position += count;
            took = count > 0 || r.justTook;
          } else {
            ASSERT_NE(r.binary.fail(), 0);
            // A run that cannot be completed must leave the whole array as it was, including the
            // part the file could have filled.
            ASSERT_EQ(run, untouched);
            // How far the stream read on before it gave up is its own affair.
            r.binary.clear();
            const std::int64_t at = r.binary.tellg();
            ASSERT_GE(at, r.position);
            ASSERT_LE(at, std::max(r.position, size));
            r.position = at;
          }
          break;
        }
        case 6:  // the character just taken goes back, whoever read since
          // Putting back is tried only straight after a step that took a character. Afterwards
          // took stays false, so two put-backs never follow each other.
          if (!r.justTook) break;
          ASSERT_EQ(r.buf.sungetc(), ByteAt(contents, r.position - 1));
          --r.position;
          break;
        case 7:
          ASSERT_EQ(r.in.tellg(), r.position);
          break;
        case 8:
          ASSERT_EQ(r.binary.tellg(), r.position);
          break;
      }
      r.justTook = took;
      // A step that met the end of the file leaves its bits in one stream, and they would make the
      // next step fail for a reason that has nothing to do with the buffer.
      r.in.clear();
      r.binary.clear();
    }
  }
}

// What the get area shows, seen through in_avail: the rest of the block that
// holds the read position, up to the end of the file.
TEST_F(CDFileBufTest, TheGetAreaIsTheRestOfTheBlockAndSeeksInsideItKeepIt) {
  const std::vector<char> contents = RandomBytes(3000, 21);
  TempFile file(contents);
  PlatformOverride platform;
  platform.calls().pread = &CountingPread;
  blockReads = 0;
  cdfilebuf buf(file.path());
  EXPECT_EQ(buf.in_avail(), 0);
  EXPECT_EQ(buf.sbumpc(), ByteAt(contents, 0));
  EXPECT_EQ(buf.in_avail(), 1023);

  struct Case {
    std::int64_t seekTo;
    std::streamsize available;  // right after the seek
  };
  // Within a block the rest is its end minus the position, as in 1024 - 500 = 524 and 2048 - 1500
  // = 548. Each case continues from the block that the one before left, so their order matters.
  const Case cases[] = {
      {500, 524},   // inside the block: the get area stays
      {0, 1024},    // its start
      {1024, 0},    // its end: the read after the seek takes the next block
      {1500, 548},  // inside that one
      {100, 0},     // another block: the get area is emptied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek to " << c.seekTo);
    ASSERT_EQ(buf.pubseekpos(c.seekTo), c.seekTo);
    EXPECT_EQ(buf.in_avail(), c.available);
    EXPECT_EQ(Tell(buf), c.seekTo);
    EXPECT_EQ(buf.sgetc(), ByteAt(contents, c.seekTo));
  }
  EXPECT_EQ(buf.in_avail(), 924);
  // The block at 0 was still in the cache when the last case went back to it, so only the blocks
  // at 0 and 1024 were ever read.
  EXPECT_EQ(blockReads, 2);

  ASSERT_EQ(buf.pubseekpos(2990), 2990);
  EXPECT_EQ(buf.sgetc(), ByteAt(contents, 2990));
  EXPECT_EQ(buf.in_avail(), 10);  // the last block holds 952 bytes
  char tail[20];
  EXPECT_EQ(buf.sgetn(tail, sizeof tail), 10);
  EXPECT_EQ(buf.in_avail(), 0);
  EXPECT_EQ(buf.sgetc(), kEof);
  // The last block already shows that the file ends at 3000, so meeting the end there costs no
  // further read.
  EXPECT_EQ(blockReads, 3);
}

// Fills the block just claimed with bytes that belong to no file.
void ClaimWithForeignBytes() {
  CDCache::TBuffer* block = CDCache::GetNewCacheBuffer(99, 0);
  std::fill(block->Data, block->Data + CDCache::BufferSize, '#');
  // The full length makes the block look like valid data. A buffer that checked only for content,
  // and not for whose block it is, would serve these bytes.
  block->Length = CDCache::BufferSize;
}

TEST_F(CDFileBufTest, ABlockTakenFromUnderTheGetAreaIsNeverServed) {
  const std::vector<char> mine = RandomBytes(2000, 22);
  const std::vector<char> other = RandomBytes(2000, 23);
  TempFile myFile(mine), otherFile(other);
  struct Case {
    const char* name;
    void (*takeTheBlock)(const char* otherPath);
  };
  const Case cases[] = {
      {"another buffer reads into it",
       [](const char* otherPath) {
         // The second buffer is destroyed on return, so the block is free again by the time the
         // first one looks. It must still be recognised as lost, though no one owns it.
         cdfilebuf intruder(otherPath);
         intruder.sbumpc();
       }},
      {"a caller claims it", [](const char*) { ClaimWithForeignBytes(); }},
      {"the cache is set up again",
       [](const char*) {
         CDCache::Done();
         ASSERT_EQ(CDCache::Init(1, 1), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CDCache::Init(1, 1), 1);
    cdfilebuf buf(myFile.path());
    ASSERT_EQ(buf.pubseekpos(100), 100);
    for (std::int64_t i = 100; i < 110; ++i) ASSERT_EQ(buf.sbumpc(), ByteAt(mine, i));
    ASSERT_EQ(buf.in_avail(), 1024 - 110);

    c.takeTheBlock(otherFile.path());
    // The get area still had 914 bytes before the block was taken. None of them may be offered
    // now, but the position must not change.
    EXPECT_EQ(buf.in_avail(), 0);
    EXPECT_EQ(Tell(buf), 110);
    // The character taken last can still be put back, and taken again.
    EXPECT_EQ(buf.sungetc(), ByteAt(mine, 109));
    EXPECT_EQ(Tell(buf), 109);
    EXPECT_EQ(buf.sbumpc(), ByteAt(mine, 109));
    EXPECT_EQ(buf.sungetc(), ByteAt(mine, 109));
    // Only the one character taken last is kept apart from the block. A second step back would
    // need the byte at 108, so it is refused and the position stays at 109.
    EXPECT_EQ(buf.sungetc(), kEof);
    std::vector<char> rest(3000);
    rest.resize(static_cast<std::size_t>(buf.sgetn(rest.data(), 3000)));
    EXPECT_EQ(rest, std::vector<char>(mine.begin() + 109, mine.end()));
  }
}

// Two buffers on a cache of one block take it from each other at every turn.
TEST_F(CDFileBufTest, TwoBuffersTakingTurnsOnOneBlockEachReadTheirOwnFile) {
  ASSERT_EQ(CDCache::Init(1, 1), 1);
  const std::vector<char> first = RandomBytes(5000, 24);
  const std::vector<char> second = RandomBytes(5000, 25);
  TempFile firstFile(first), secondFile(second);
  cdfilebuf a(firstFile.path()), b(secondFile.path());
  std::istream inA(&a), inB(&b);
  std::mt19937 random(26);
  std::vector<char> gotA, gotB;
  while (gotA.size() < first.size() || gotB.size() < second.size()) {
    // Each turn takes up to 699 characters from one stream before the other has its go. With a
    // single block each change of turn can cost the other buffer its get area in the middle of a
    // block.
    for (auto [in, got] : {std::pair{&inA, &gotA}, std::pair{&inB, &gotB}}) {
      for (auto n = random() % 700; n > 0; --n) {
        const int c = in->get();
        // A stream that has reached its end gives up the rest of its turn, while the outer loop
        // goes on until the other one has finished too.
        if (c == kEof) break;
        got->push_back(static_cast<char>(c));
      }
    }
  }
  EXPECT_EQ(gotA, first);
  EXPECT_EQ(gotB, second);
}

}  // namespace
