// SPDX-License-Identifier: MIT
// The block cache and the cached read-only file buffer.
#include "zelutils/cdaccess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_set>

#include "zelutils/cdaccess_platform.h"
#include "zelutils/checked_allocation.h"

namespace zel {
namespace {

// Init stops halving once the count would be this or fewer.
constexpr std::uint32_t kFewestBlocksAfterHalving = 4;

constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();

// The handles issued and not yet given back. Never destroyed, so that a file
// buffer that outlives static destruction can still unregister.
using HandleSet =
    std::unordered_set<std::uint32_t, std::hash<std::uint32_t>, std::equal_to<std::uint32_t>,
                       detail::CheckedAllocator<std::uint32_t>>;

HandleSet& RegisteredHandles() {
  static HandleSet* const handles = detail::MakeUnique<HandleSet>().release();
  return *handles;
}

// Copies count bytes out of a cache block into a caller's buffer. For copies
// of a few KiB and more, memcpy uses the processor's string move, which on
// some processors (AMD's Zen 3 among them) runs about twenty times slower
// when the destination lies less than a cache line past the source, counted
// modulo the 4 KiB page: each load then seems to wait for the store just
// made to the same place in the page. Blocks start on a page boundary, so a
// caller's buffer 16 bytes past one (where the C library puts the start of a
// large allocation) would meet that at every block. At such distances the
// bytes go in steps of 64 instead.
void CopyFromBlock(char* to, const char* from, std::size_t count) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kStep = 64;
  const std::uintptr_t distance =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) % kPage;
  if (distance == 0 || distance >= kStep) {
    std::memcpy(to, from, count);
    return;
  }
  std::size_t done = 0;
  for (; count - done >= kStep; done += kStep) std::memcpy(to + done, from + done, kStep);
  std::memcpy(to + done, from + done, count - done);
}

// Moves the entry at place of Lru to the front, the ones before it one back.
void MoveToFront(std::uint32_t place) {
  std::uint32_t* lru = CDCache::Lru;
  const std::uint32_t index = lru[place];
  std::copy_backward(lru, lru + place, lru + place + 1);
  lru[0] = index;
}

}  // namespace

CDCache::TBuffer* CDCache::Buffer = nullptr;
std::uint32_t* CDCache::Lru = nullptr;
std::uint32_t CDCache::NumBuffers = 0;
std::uint32_t CDCache::BufferSize = 0;
std::uint32_t CDCache::NextHandle = 0;
std::uint64_t CDCache::Generation = 0;

CDCache::TBuffer::TBuffer() : Data(detail::CDAccessPlatform().allocateBlock(BufferSize)) {}

CDCache::TBuffer::~TBuffer() {
  Withdraw();
  detail::CDAccessPlatform().releaseBlock(Data);
}

void CDCache::TBuffer::Withdraw() {
  if (Reader != nullptr) Reader->BlockWithdrawn();
}

int CDCache::Init(std::uint32_t blockSizeKiB, std::uint32_t count) {
  Done();
  if (blockSizeKiB == 0 || blockSizeKiB > kMaxBlockSizeKiB || count == 0) return 0;
  BufferSize = blockSizeKiB << 10;
  for (std::uint32_t blocks = count;; blocks /= 2) {
    if (TryAllocation(blocks) != 0) return 1;
    if (blocks / 2 <= kFewestBlocksAfterHalving) return 0;
  }
}

void CDCache::Done() {
  delete[] Buffer;
  Buffer = nullptr;
  delete[] Lru;
  Lru = nullptr;
  NumBuffers = 0;
  ++Generation;
}

int CDCache::TryAllocation(std::uint32_t count) {
  Done();
  if (count == 0 || BufferSize == 0) return 0;
  std::unique_ptr<TBuffer[]> records(new (std::nothrow) TBuffer[count]);
  if (records == nullptr) return 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (records[i].Data == nullptr) return 0;
  std::unique_ptr<std::uint32_t[]> order(new (std::nothrow) std::uint32_t[count]);
  if (order == nullptr) return 0;
  std::iota(order.get(), order.get() + count, std::uint32_t{0});
  Buffer = records.release();
  Lru = order.release();
  NumBuffers = count;
  return 1;
}

std::uint32_t CDCache::Register() noexcept {
  HandleSet& registered = RegisteredHandles();
  while (NextHandle == kFreeHandle || registered.contains(NextHandle)) ++NextHandle;
  registered.insert(NextHandle);
  return NextHandle++;
}

void CDCache::Unregister(std::uint32_t handle) {
  // Moving each freed block to the back in index order leaves the other
  // blocks in their order, followed by the freed ones in index order.
  std::uint32_t place = 0;
  for (std::uint32_t p = 0; p < NumBuffers; ++p)
    if (Buffer[Lru[p]].Handle != handle) Lru[place++] = Lru[p];
  for (std::uint32_t index = 0; index < NumBuffers; ++index) {
    if (Buffer[index].Handle == handle) {
      Buffer[index].Withdraw();
      Buffer[index].Handle = kFreeHandle;
      Lru[place++] = index;
    }
  }
  RegisteredHandles().erase(handle);
  if (handle + 1 == NextHandle) --NextHandle;
}

CDCache::TBuffer* CDCache::FindCache(std::uint32_t handle, std::int64_t position) {
  if (NumBuffers == 0) return nullptr;
  const std::int64_t blockStart = position - position % BufferSize;
  for (std::uint32_t place = 0; place < NumBuffers; ++place) {
    TBuffer& block = Buffer[Lru[place]];
    if (block.Handle == handle && block.Position == blockStart) {
      MoveToFront(place);
      return &block;
    }
  }
  return nullptr;
}

CDCache::TBuffer* CDCache::GetNewCacheBuffer(std::uint32_t handle, std::int64_t blockStart) {
  if (NumBuffers == 0) return nullptr;
  const std::uint32_t last = NumBuffers - 1;
  TBuffer& block = Buffer[Lru[last]];
  block.Withdraw();
  block.Handle = handle;
  block.Position = blockStart;
  MoveToFront(last);
  return &block;
}

cdfilebuf::cdfilebuf() { init(); }

cdfilebuf::cdfilebuf(const char* name) {
  init();
  open(name);
}

cdfilebuf::~cdfilebuf() {
  if (FileHandle != -1) Release();
}

void cdfilebuf::init() {
  if (FileHandle != -1) Release();
  setg(nullptr, nullptr, nullptr);
  OpenCount = 0;
  BlockPos = 0;
  BlockOffset = 0;
  CurBuffer = nullptr;
}

cdfilebuf* cdfilebuf::open(const char* name) {
  if (FileHandle == -1) {
    if (name == nullptr) return nullptr;
    const int fd = detail::OpenReadOnly(name);
    if (fd < 0) return nullptr;
    FileHandle = fd;
    CacheHandle = CDCache::Register();
  }
  ++OpenCount;
  return this;
}

cdfilebuf* cdfilebuf::close() {
  if (FileHandle == -1 || OpenCount == 0) return nullptr;
  if (--OpenCount == 0) Release();
  return this;
}

void cdfilebuf::Release() {
  LeaveBlock();
  CDCache::Unregister(CacheHandle);
  detail::CloseFile(FileHandle);
  FileHandle = -1;
  OpenCount = 0;
  CurBuffer = nullptr;
}

std::int64_t cdfilebuf::GetAreaStart() const {
  // CurChar is the character before BlockPos + BlockOffset.
  return ReadsBlockInPlace() ? BlockPos : BlockPos + BlockOffset - 1;
}

std::int64_t cdfilebuf::ReadPosition() const {
  if (eback() == nullptr) return BlockPos + BlockOffset;
  return GetAreaStart() + (gptr() - eback());
}

void cdfilebuf::SetReadPosition(std::int64_t position) {
  const std::uint32_t size = CDCache::BufferSize;
  BlockOffset = size == 0 ? 0 : static_cast<std::uint32_t>(position % size);
  BlockPos = position - BlockOffset;
}

void cdfilebuf::LeaveBlock() {
  if (!ReadsBlockInPlace()) return;
  SetReadPosition(ReadPosition());
  CurBuffer->Reader = nullptr;
  setg(nullptr, nullptr, nullptr);
}

void cdfilebuf::BlockWithdrawn() {
  const bool taken = gptr() > eback();
  if (taken) CurChar = gptr()[-1];
  LeaveBlock();
  if (taken) setg(&CurChar, &CurChar + 1, &CurChar + 1);
}

// Checked once per block: while the buffer reads inside one block, the stream
// layer takes its bytes from the get area without calling the buffer.
CDCache::TBuffer* cdfilebuf::CurrentBlock() {
  if (CurBuffer != nullptr && CurGeneration == CDCache::Generation &&
      CurBuffer->Handle == CacheHandle && CurBuffer->Position == BlockPos)
    return CurBuffer;
  return FetchBlock();
}

cdfilebuf::int_type cdfilebuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Past the end of the block in the get area, the position is the next
  // block's first byte.
  LeaveBlock();
  setg(nullptr, nullptr, nullptr);
  CDCache::TBuffer* block = CurrentBlock();
  if (block == nullptr || BlockOffset >= block->Length) return traits_type::eof();
  block->Reader = this;
  setg(block->Data, block->Data + BlockOffset, block->Data + block->Length);
  return traits_type::to_int_type(*gptr());
}

std::streamsize cdfilebuf::xsgetn(char_type* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
    const std::streamsize count = std::min<std::streamsize>(egptr() - gptr(), n - done);
    CopyFromBlock(s + done, gptr(), static_cast<std::size_t>(count));
    setg(eback(), gptr() + count, egptr());
    done += count;
  }
  return done;
}

cdfilebuf::pos_type cdfilebuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                       std::ios_base::openmode) {
  const pos_type failed(off_type(-1));
  std::int64_t origin = 0;
  if (dir == std::ios_base::cur) {
    origin = ReadPosition();
  } else if (dir == std::ios_base::end) {
    origin = FileHandle == -1 ? -1 : detail::FileLength(FileHandle);
    if (origin < 0) return failed;
  }
  // origin >= 0, so neither bound overflows.
  if (off < -origin || off > kMaxPosition - origin) return failed;
  const std::int64_t position = origin + off;
  if (eback() != nullptr && position >= GetAreaStart() &&
      position - GetAreaStart() <= egptr() - eback()) {
    setg(eback(), eback() + (position - GetAreaStart()), egptr());
  } else {
    LeaveBlock();
    setg(nullptr, nullptr, nullptr);
    SetReadPosition(position);
  }
  return pos_type(position);
}

cdfilebuf::pos_type cdfilebuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

CDCache::TBuffer* cdfilebuf::FetchBlock() {
  CurBuffer = nullptr;
  if (FileHandle == -1 || CDCache::NumBuffers == 0) return nullptr;
  // Splits the position again, in case it was set while there was no block size.
  SetReadPosition(BlockPos + BlockOffset);
  CDCache::TBuffer* block = CDCache::FindCache(CacheHandle, BlockPos);
  if (block == nullptr) {
    block = CDCache::GetNewCacheBuffer(CacheHandle, BlockPos);
    const std::int64_t got = detail::ReadAt(FileHandle, BlockPos, block->Data, CDCache::BufferSize);
    if (got < 0) {
      // The block's bytes belong to whichever block it held before: untag it
      // so that they are never served, and a later read tries the file again.
      block->Handle = CDCache::kFreeHandle;
      block->Length = 0;
      return nullptr;
    }
    block->Length = static_cast<std::uint32_t>(got);
  }
  CurBuffer = block;
  CurGeneration = CDCache::Generation;
  return block;
}

}  // namespace zel
