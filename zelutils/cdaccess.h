// SPDX-License-Identifier: MIT
// Reading large read-only files (on slow media such as optical discs) in
// whole blocks, through one block cache shared by every open file.
//
// CDCache holds NumBuffers blocks of BufferSize bytes each. A block is tagged
// with the cache handle of the file it belongs to and the file offset of its
// first byte (always a multiple of BufferSize); Lru lists the block indices
// from the most recently used to the least recently used. A read that needs a
// block finds it by its tag, or claims the least recently used block and
// fills it from the file in one piece.
//
// cdfilebuf is a read-only std::streambuf over such a file, so std::istream,
// TBinaryInStream and the standard algorithms read through the cache. Its get
// area is the cache block that holds the read position, so the stream layer
// reads a whole block in place before it calls the buffer again. Another
// file's read may claim that block at any time: the cache then takes the block
// out of the buffer's get area before it hands it on, so that a get area never
// shows bytes of another block.
//
//     zel::CDCache::Init(32, 64);               // 64 blocks of 32 KiB
//     zel::cdfilebuf file("/media/disc/index.dat");
//     std::istream in(&file);
//     in.seekg(4096);
//     char header[16];
//     in.read(header, sizeof header);           // one block read, one copy
//     in.get();                                 // in place, no call into the buffer
//     ...
//     zel::CDCache::Done();                     // after the last read
//
// Each block a read misses costs one system call, and every byte is copied
// once more out of its block. For long sequential reads a few large blocks
// pay best (Init(256, 4): a quarter of the calls of 64 KiB blocks, and a
// block still fits the processor's second-level cache); for scattered small
// reads, more and smaller blocks keep more of the file at hand.
//
// File offsets are 64-bit (std::int64_t), the width of the stream positions,
// so files of more than 2 GiB read and seek like any other; below 2 GiB every
// position and result is what 32-bit offsets would give. The cache is held
// once per process. Nothing here takes a lock: since all file buffers share
// the cache, no two calls into the cache or into any file buffer may overlap,
// and a program that reads from several threads serialises them itself.
#ifndef ZELUTILS_CDACCESS_H
#define ZELUTILS_CDACCESS_H

#include <cstdint>
#include <ios>
#include <streambuf>

#include "zelutils/export.h"

namespace zel {

class cdfilebuf;

// The block cache. All its members are static: no object of it is made.
class ZELUTL16_API CDCache {
 public:
  CDCache() = delete;

  // The handle of a free block; Register never issues it.
  static constexpr std::uint32_t kFreeHandle = 0xFFFFFFFF;

  // The largest block size Init accepts, in KiB: a block stays below 4 GiB.
  static constexpr std::uint32_t kMaxBlockSizeKiB = 0xFFFFFFFF >> 10;

  // One block and its tag. A block is identified by (Handle, Position).
  struct TBuffer {
    // A free block with storage of the BufferSize in force; Data is null if
    // that storage could not be allocated.
    TBuffer();
    ~TBuffer();
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // The cache handle of the file the block belongs to; kFreeHandle if none.
    std::uint32_t Handle = kFreeHandle;
    // BufferSize bytes, owned by the record.
    char* Data;
    // The file offset of Data[0].
    std::int64_t Position = 0;
    // How many bytes of Data the last read delivered: 0 to BufferSize, less
    // than BufferSize only for the last block of a file, 0 at or past its end.
    std::uint32_t Length = 0;

   private:
    friend class CDCache;
    friend class cdfilebuf;

    // Takes the block out of the get area of the file buffer that reads it in
    // place, if any: the block is about to be retagged, freed or destroyed.
    void Withdraw();

    // The file buffer whose get area is this block, or null. At most one:
    // only the buffer that holds the block's handle reads it.
    cdfilebuf* Reader = nullptr;
  };

  // Releases any blocks, then sets up count blocks of blockSizeKiB * 1024
  // bytes, all free, with Lru in index order. When memory runs short it
  // halves the count and tries again while the halved count exceeds 4.
  // Returns 1 when the cache is set up, 0 when no attempt got its memory or
  // the block size is 0 or above kMaxBlockSizeKiB or the count is 0; the
  // cache is then not set up. Handles and registrations are kept.
  static int Init(std::uint32_t blockSizeKiB, std::uint32_t count);

  // Releases every block: the cache is no longer set up (Buffer and Lru null,
  // NumBuffers 0). BufferSize, NextHandle and the registrations are kept.
  // Harmless when the cache is not set up.
  static void Done();

  // Replaces the blocks by count free blocks of BufferSize bytes with Lru in
  // index order, and returns 1; returns 0 with the cache not set up (and
  // nothing allocated) if any allocation fails or count or BufferSize is 0.
  static int TryAllocation(std::uint32_t count);

  // A new cache handle for a file being opened: NextHandle, or the first
  // value after it (wrapping) that is neither registered nor kFreeHandle.
  // NextHandle moves on past it.
  [[nodiscard]] static std::uint32_t Register() noexcept;

  // Frees every block of handle (in index order, each to the back of Lru) and
  // ends its registration; when handle is the last one issued, Register
  // issues it again next.
  static void Unregister(std::uint32_t handle);

  // The block of handle that holds offset position (whose block starts at
  // position minus position % BufferSize), moved to the front of Lru; null,
  // with Lru unchanged, if it is not in the cache or the cache is not set up.
  [[nodiscard]] static TBuffer* FindCache(std::uint32_t handle, std::int64_t position);

  // The least recently used block, whatever it holds, retagged with handle
  // and blockStart (taken as given) and moved to the front of Lru; null if
  // the cache is not set up. Its Data and Length are for the caller to fill.
  static TBuffer* GetNewCacheBuffer(std::uint32_t handle, std::int64_t blockStart);

  // The NumBuffers block records; null while the cache is not set up.
  static TBuffer* Buffer;
  // The block indices from the most to the least recently used: a
  // permutation of 0 .. NumBuffers - 1 while the cache is set up, else null.
  static std::uint32_t* Lru;
  // The number of blocks; 0 while the cache is not set up.
  static std::uint32_t NumBuffers;
  // The bytes per block.
  static std::uint32_t BufferSize;
  // Where Register looks for the next handle; starts at 0.
  static std::uint32_t NextHandle;

 private:
  friend class cdfilebuf;

  // Counts the calls of Done: a block pointer taken before the latest one
  // points to a destroyed record.
  static std::uint64_t Generation;
};

// A stream buffer that can be opened on a named file and closed.
class ZELUTL16_API extfilebuf : public std::streambuf {
 public:
  ~extfilebuf() override = default;

  // This buffer once the file is open, or null.
  virtual extfilebuf* open(const char* name) = 0;
  // This buffer, or null if it was not open.
  virtual extfilebuf* close() = 0;
};

// A read-only stream buffer that reads its file through CDCache.
//
// While a block is in the get area, the read position is the block's offset
// in the file plus the get area's next pointer; otherwise it is BlockPos +
// BlockOffset, minus a character put back after the block was withdrawn.
// Seeking moves it without touching the file; a read at or past the end of
// the file gives EOF. Opening nests: only the close that matches the first
// open closes the file and frees its blocks. Writing is not supported (every
// write fails).
class ZELUTL16_API cdfilebuf : public extfilebuf {
 public:
  // A closed buffer.
  cdfilebuf();
  // A buffer opened on name, or a closed one (fd() is -1) if that fails.
  explicit cdfilebuf(const char* name);
  // Closes the file if it is open, however often it was opened.
  ~cdfilebuf() override;
  cdfilebuf(const cdfilebuf&) = delete;
  cdfilebuf& operator=(const cdfilebuf&) = delete;

  // Closes the file if it is open, and resets the buffer to the state of a
  // new one: closed, at position 0, nothing in the get area.
  void init();

  // Opens name for reading and registers it with the cache, or, when already
  // open, counts one more opening and ignores name. Returns this buffer, or
  // null (the buffer unchanged) if the file cannot be opened. The read
  // position is kept.
  cdfilebuf* open(const char* name) override;

  // Counts one opening off; the last one frees the file's cache blocks and
  // closes it. Returns this buffer, or null if it was not open. The read
  // position is kept.
  cdfilebuf* close() override;

  // The file descriptor, or -1 while the buffer is closed.
  [[nodiscard]] int fd() const noexcept { return FileHandle; }

 protected:
  // The character at the read position (0 to 255); the block that holds it
  // becomes the get area, from its first byte to its Length. EOF, with an
  // empty get area, at or past the end of the file, after a failed read,
  // while closed or while the cache is not set up.
  int_type underflow() override;

  // Moves the read position to off from the start, from the current position
  // or from the end of the file and returns it; returns -1 and changes
  // nothing when the result would be below 0 or the length cannot be learnt.
  // A position that the get area holds (or just ends) moves the get area's
  // next pointer; any other empties the get area. The open mode is ignored.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

  // The same as seekoff(pos, beg, which).
  pos_type seekpos(pos_type pos,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

  // Up to n characters into s (bulk reads: sgetn, std::istream::read,
  // TBinaryInStream): the rest of the get area, then block after block as
  // underflow takes them, each copied out in one piece. Returns the number
  // copied; fewer than n only at the end of the file or after a failed read.
  std::streamsize xsgetn(char_type* s, std::streamsize n) override;

 private:
  friend struct CDCache::TBuffer;

  // The block that holds the read position, or null where underflow gives EOF.
  CDCache::TBuffer* CurrentBlock();
  // The same, through the cache: finds the block or reads it into a new one.
  CDCache::TBuffer* FetchBlock();
  // Whether the get area is a cache block (and not empty or CurChar).
  bool ReadsBlockInPlace() const { return eback() != nullptr && eback() != &CurChar; }
  // The file offset of the get area's first character; the get area is not
  // empty.
  std::int64_t GetAreaStart() const;
  // The read position.
  std::int64_t ReadPosition() const;
  // Splits position into BlockPos and BlockOffset.
  void SetReadPosition(std::int64_t position);
  // Keeps the read position in BlockPos and BlockOffset, gives the block in
  // the get area back to the cache and empties the get area.
  void LeaveBlock();
  // The same, on behalf of the cache, which takes the block away: the
  // character taken last stays in the get area (in CurChar) to be put back.
  void BlockWithdrawn();
  // Frees the cache blocks and closes the file.
  void Release();

  // Openings not yet matched by a close.
  std::uint32_t OpenCount = 0;
  // The file descriptor; -1 while closed.
  int FileHandle = -1;
  // The cache handle of the open file.
  std::uint32_t CacheHandle = 0;
  // The file offset of the block that holds the read position: a multiple of
  // BufferSize (or the whole position while there is no block size yet).
  // While a block is in the get area, the offset of that block.
  std::int64_t BlockPos = 0;
  // The read position inside that block, below BufferSize; not kept up to
  // date while a block is in the get area, whose next pointer holds it.
  std::uint32_t BlockOffset = 0;
  // The block read last, trusted only while it belongs to the cache
  // generation CurGeneration and is tagged (CacheHandle, BlockPos). While the
  // get area is a block, it is this one, its Reader is this buffer and its
  // tag holds: the cache withdraws the block before it retags or frees it.
  CDCache::TBuffer* CurBuffer = nullptr;
  std::uint64_t CurGeneration = 0;
  // The get area after the cache withdrew a block: the character taken last.
  char CurChar = 0;
};

}  // namespace zel

#endif  // ZELUTILS_CDACCESS_H
