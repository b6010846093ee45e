// SPDX-License-Identifier: MIT
// The stored forms of a dynamic bitset: compression, expansion, the stream
// reader, and the position decoders.
#include "zelutils/stored_form.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <streambuf>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "rwstream/bstream.h"
#include "rwstream/vstream.h"
#include "zelutils/assertion.h"
#include "zelutils/binstream.h"
#include "zelutils/bitset_limits.h"
#include "zelutils/checked_allocation.h"
#include "zelutils/chunk_bits.h"
#include "zelutils/dynbset.h"
#include "zelutils/golomb_tables.h"
#include "zelutils/packed_bits.h"
#include "zelutils/setcodec.h"
#include "zelutils/stream_state.h"

namespace zel::detail {

// Only this file can make the key to TDynamicBitset::AppendClearChunks.
class StoredFormAccess {};

namespace {

constexpr AssertionArea kArea{"zelutils\\setcodec"};

constexpr std::int64_t kBitsPerChunk = TDynamicBitset::BitsPerChunk;
// Golomb offsets of at least this many bits (parameters above 128) are read
// by counting zeros, not with a table, where the processor counts them at
// once; below, the table of whole codewords is as fast or faster.
constexpr int kNarrowestForBitScan = 8;

// The uncompressed form's chunks are read this many at a time, so that a
// short input that claims a huge window never gets it allocated.
constexpr std::uint32_t kChunksPerPiece = 16384;

// Compression ----------------------------------------------------------------

// The Golomb parameter for numBitsOn positions from firstPos to lastPos:
// about ln 2 times the mean distance, which keeps the unary parts short.
std::uint32_t ChooseGolombParameter(std::int64_t firstPos, std::int64_t lastPos,
                                    std::uint32_t numBitsOn) {
  const double b =
      static_cast<double>(lastPos - firstPos) * 0.6931471805599453 / static_cast<double>(numBitsOn);
  const auto truncated = static_cast<std::uint32_t>(b);
  return truncated == 0 ? 1 : truncated;
}

std::int64_t FirstSetPosition(std::span<const std::uint32_t> chunks, std::int64_t firstBit) {
  for (std::size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i] != 0)
      return firstBit + static_cast<std::int64_t>(i) * kBitsPerChunk + std::countr_zero(chunks[i]);
  return -1;
}

std::int64_t LastSetPosition(std::span<const std::uint32_t> chunks, std::int64_t firstBit) {
  for (std::size_t i = chunks.size(); i-- > 0;)
    if (chunks[i] != 0)
      return firstBit + static_cast<std::int64_t>(i) * kBitsPerChunk + 31 -
             std::countl_zero(chunks[i]);
  return -1;
}

// Bounds of TDynamicBitset::uncompressedsize() that cost a pass without
// branches: each chunk takes at most 5 bytes there, and a chunk that equals
// neither neighbour stands alone and takes at least 4.
std::uint64_t UncompressedSizeAtMost(std::size_t count) {
  return kUncompressedSizeBase + 5 * std::uint64_t{count};
}

bool UncompressedSizeIsAtLeast(std::span<const std::uint32_t> chunks, std::uint64_t bytes) {
  const std::size_t count = chunks.size();
  if (count < 2) return kUncompressedSizeBase + 4 * std::uint64_t{count} >= bytes;
  std::uint64_t alone =
      std::uint64_t{chunks[0] != chunks[1]} + std::uint64_t{chunks[count - 1] != chunks[count - 2]};
  constexpr std::size_t kBlock = 4096;
  for (std::size_t first = 1; first + 1 < count; first += kBlock) {
    if (kUncompressedSizeBase + 4 * alone >= bytes) return true;
    const std::size_t end = std::min(count - 1, first + kBlock);
    std::uint32_t inBlock = 0;
    for (std::size_t i = first; i < end; ++i)
      inBlock += static_cast<std::uint32_t>(chunks[i] != chunks[i - 1]) &
                 static_cast<std::uint32_t>(chunks[i] != chunks[i + 1]);
    alone += inBlock;
  }
  return kUncompressedSizeBase + 4 * alone >= bytes;
}

// The chunks listed at a time, 8192 positions.
constexpr std::size_t kBlockChunks = 256;
// The chunks listed at a time after the first block of a sparse window.
constexpr std::size_t kSparseBlockChunks = 2048;

TStoredWindow WindowOf(const TDynamicBitset& bs) {
  return {bs.lowerlimit(), static_cast<std::uint32_t>(bs.chunks().size()), bs.lowervalue(),
          bs.uppervalue()};
}

// Writes the header of a compressed form of a set with numBitsOn set
// positions in window, from firstPos to lastPos, up to and including the
// Golomb parameter; returns the parameter (0 when there are fewer than 2
// positions).
std::uint32_t WriteHeader(const TStoredWindow& window, std::uint32_t numBitsOn,
                          std::int64_t firstPos, std::int64_t lastPos, PackedBitWriter& out) {
  const std::int64_t firstBit = std::int64_t{window.lowerLimit} * kBitsPerChunk;
  const std::int64_t maxBits = std::int64_t{window.size} * kBitsPerChunk;
  if (!window.lowerValue && !window.upperValue)
    out.Append(1, 1);
  else
    out.Append((window.lowerValue ? 2u : 0u) | (window.upperValue ? 4u : 0u), 3);
  out.Delta(static_cast<std::uint32_t>(firstBit + 1));
  out.Delta(static_cast<std::uint32_t>(maxBits + 1));
  out.Delta(numBitsOn + 1);
  if (numBitsOn == 0) return 0;
  kArea.Check(firstPos != -1, "firstPos!=-1");
  out.Delta(static_cast<std::uint32_t>(firstPos + 1));
  if (numBitsOn == 1) return 0;
  kArea.Check(lastPos != -1, "lastPos!=-1");
  const std::uint32_t b = ChooseGolombParameter(firstPos, lastPos, numBitsOn);
  out.Delta(b);
  return b;
}

// Makes room for about the codewords of gaps gaps with the parameter b:
// ln 2 times the mean gap makes a codeword about two bits longer than b.
void ExpectGaps(std::size_t gaps, std::uint32_t b, PackedBitWriter& out) {
  out.Expect(out.CompletedBytes() + gaps * (static_cast<std::size_t>(std::bit_width(b)) + 2) / 8);
}

// Writes the gaps between the ascending positions (at least two), each as
// its distance + 1, with the parameter b. Positions are not negative, so
// their values as unsigned numbers ascend alike.
template <typename Position>
void WriteGaps(std::span<const Position> ascending, std::uint32_t b, PackedBitWriter& out) {
  static_assert(std::is_integral_v<Position> && sizeof(Position) == sizeof(std::uint32_t));
  ExpectGaps(ascending.size() - 1, b, out);
  const GolombEncoding encoding(b, ascending.size() - 1);
  out.GolombGapRun(reinterpret_cast<const std::uint32_t*>(ascending.data()), ascending.size(),
                   encoding.codes);
}

// The offsets of a window's set bits, which a listing writes in place.
class OffsetList {
 public:
  // Makes room for at least n more offsets and returns where the next one
  // goes. The list grows in place where the allocator can, else by a copy.
  std::uint32_t* Room(std::size_t n) {
    if (size_ + n > capacity_) {
      capacity_ = std::max(2 * capacity_, size_ + n);
      offsets_.reset(static_cast<std::uint32_t*>(
          Reallocate(offsets_.release(), capacity_, sizeof(std::uint32_t))));
    }
    return offsets_.get() + size_;
  }
  // Takes in the n offsets written where Room() said.
  void Grow(std::size_t n) { size_ += n; }
  void Clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  std::uint32_t operator[](std::size_t i) const { return offsets_[i]; }
  const std::uint32_t* data() const { return offsets_.get(); }

 private:
  struct Free {
    void operator()(std::uint32_t* offsets) const { std::free(offsets); }
  };

  std::unique_ptr<std::uint32_t[], Free> offsets_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Lists the offsets of the set bits of a window in which at most about one
// position in 64 is set, a block of chunks at a time, in one pass that
// passes over empty stretches; false, part way, as soon as the window proves
// denser.
bool ListSparseWindow(std::span<const std::uint32_t> chunks, OffsetList& offsets) {
  offsets.Clear();
  for (std::size_t first = 0; first < chunks.size();) {
    // The first block is small, so that a dense window is found out early;
    // the others are larger, to pay for the listing's start less often.
    const std::size_t end =
        std::min(first + (first == 0 ? kBlockChunks : kSparseBlockChunks), chunks.size());
    std::uint32_t* const room = offsets.Room((end - first) * 32 + kListOnesSlack);
    offsets.Grow(ListOnesSparse(chunks.data(), first, end, room));
    if (offsets.size() > end * 32 / 64 + 64) return false;
    // Room for all, guessed from the first block, spares copies as the list
    // grows.
    if (first == 0) offsets.Room(offsets.size() * (chunks.size() / end + 1) * 9 / 8 + 64);
    first = end;
  }
  return true;
}

// Whether a form of formBytes does not grow larger than the
// uncompressedsize() of a window whose set bits have the given offsets
// (ascending): a chunk that holds one set bit between neighbours that hold
// none stands alone there and takes at least 4 bytes, and the exact figure
// is computed only when that does not decide.
bool SparseFormPays(const TDynamicBitset& bs, const OffsetList& offsets, std::uint64_t formBytes) {
  const std::size_t count = bs.chunks().size();
  if (count < 2)
    return UncompressedSizeIsAtLeast(bs.chunks(), formBytes) || formBytes <= bs.uncompressedsize();
  // An offset stands alone when its chunk is two or more from both
  // neighbouring offsets' chunks. The first and the last are counted apart,
  // with a chunk of room at the window's ends, so that the loop over the
  // others is one the compiler vectorizes; it goes a block at a time and
  // stops as soon as the count decides.
  auto chunkOf = [&](std::size_t i) { return std::int64_t{offsets[i] / 32}; };
  const std::size_t n = offsets.size();
  if (n == 0) return true;
  auto isAlone = [](std::int64_t before, std::int64_t chunk, std::int64_t after) {
    return static_cast<std::uint64_t>(chunk - before > 1 && after - chunk > 1);
  };
  std::uint64_t alone = isAlone(chunkOf(0) - 2, chunkOf(0), n > 1 ? chunkOf(1) : chunkOf(0) + 2);
  if (n > 1) alone += isAlone(chunkOf(n - 2), chunkOf(n - 1), chunkOf(n - 1) + 2);
  const std::uint32_t* const o = offsets.data();
  constexpr std::size_t kBlock = 4096;
  for (std::size_t first = 1; first + 1 < n; first += kBlock) {
    if (kUncompressedSizeBase + 4 * alone >= formBytes) return true;
    const std::size_t end = std::min(n - 1, first + kBlock);
    std::uint32_t inside = 0;
    for (std::size_t i = first; i < end; ++i) {
      const auto before = static_cast<std::int32_t>(o[i - 1] / 32);
      const auto chunk = static_cast<std::int32_t>(o[i] / 32);
      const auto after = static_cast<std::int32_t>(o[i + 1] / 32);
      inside += static_cast<std::uint32_t>(chunk - before > 1) &
                static_cast<std::uint32_t>(after - chunk > 1);
    }
    alone += inside;
  }
  return kUncompressedSizeBase + 4 * alone >= formBytes || formBytes <= bs.uncompressedsize();
}

// Writes the compressed form of bs, whose set bits have the given offsets
// from the window's first position.
bool WriteSparseForm(const TDynamicBitset& bs, OffsetList& offsets, PackedBitWriter& out) {
  const std::int64_t firstBit = std::int64_t{bs.lowerlimit()} * kBitsPerChunk;
  const auto numBitsOn = static_cast<std::uint32_t>(offsets.size());
  const std::int64_t firstPos = numBitsOn >= 1 ? firstBit + offsets[0] : -1;
  const std::int64_t lastPos = numBitsOn >= 2 ? firstBit + offsets[numBitsOn - 1] : -1;
  const std::uint32_t b = WriteHeader(WindowOf(bs), numBitsOn, firstPos, lastPos, out);
  if (numBitsOn < 2) return true;
  WriteGaps(std::span<const std::uint32_t>(offsets.data(), numBitsOn), b, out);
  return SparseFormPays(bs, offsets, out.CompletedBytes());
}

// Decoding ---------------------------------------------------------------------

// What the header of a compressed form says about the window.
struct FormWindow {
  bool lowerValue = false;
  bool upperValue = false;
  std::int64_t lowerLimit = 0;  // chunk index of the first stored chunk
  std::int64_t size = 0;        // stored chunks
};

// Reads one compressed form: its header, then its set positions, in
// increasing order and inside the window. Every read is false at the first
// sign that the bits cannot be a form, or when the input ends early.
template <typename Source>
class FormDecoder {
 public:
  explicit FormDecoder(PackedBitReader<Source>& in) : in_(in) {}

  // Reads the header; a window that ends past chunk index chunkLimit is
  // damage too.
  bool ReadHeader(std::int64_t chunkLimit) {
    std::uint32_t bit = 0;
    if (!in_.Take(1, bit)) return false;
    if (bit == 0) {
      std::uint32_t values = 0;
      if (!in_.Take(2, values)) return false;
      window_.lowerValue = (values & 1) != 0;
      window_.upperValue = (values & 2) != 0;
    }
    std::uint32_t firstBitPlus1 = 0;
    std::uint32_t maxBitsPlus1 = 0;
    std::uint32_t countPlus1 = 0;
    if (!in_.Delta(firstBitPlus1) || !in_.Delta(maxBitsPlus1) || !in_.Delta(countPlus1))
      return false;
    window_.lowerLimit = (std::int64_t{firstBitPlus1} - 1) / kBitsPerChunk;
    window_.size = (std::int64_t{maxBitsPlus1} - 1 + kBitsPerChunk - 1) / kBitsPerChunk;
    if (window_.lowerLimit + window_.size > chunkLimit) return false;
    remaining_ = countPlus1 - 1;
    if (remaining_ > window_.size * kBitsPerChunk) return false;
    windowStart_ = window_.lowerLimit * kBitsPerChunk;
    windowEnd_ = (window_.lowerLimit + window_.size) * kBitsPerChunk;
    return true;
  }

  const FormWindow& Window() const { return window_; }
  // The window's first position.
  std::int64_t WindowStart() const { return windowStart_; }
  // The set positions not read yet.
  std::uint32_t Remaining() const { return remaining_; }

  // Hands the first set position to sink, as ReadPositions does; false at
  // damage. It comes with the parameter, which tells how the gaps are read
  // (ReadsGapsByBitScan).
  template <typename Sink>
  bool ReadFirstPosition(Sink& sink) {
    if (!ReadOne()) return false;
    sink(static_cast<std::uint64_t>(pos_ - windowStart_));
    return true;
  }
  // Whether the gaps are read by counting zeros, once the first position
  // is read.
  bool ReadsGapsByBitScan() const { return byBitScan_; }

  // Hands each of the next most (at most Remaining()) set positions to
  // sink, as sink(offset), the offset from the window's first position;
  // false at damage.
  template <typename Sink>
  bool ReadPositions(std::uint32_t most, Sink& sink) {
    while (most > 0) {
      if constexpr (Source::kMayReadAhead) {
        std::uint32_t taken = 0;
        auto offset = static_cast<std::uint64_t>(pos_ - windowStart_);
        const auto limit = static_cast<std::uint64_t>(windowEnd_ - windowStart_);
        auto accept = [&](std::uint32_t gap) {
          // 2 <= gap <= limit - offset in one unsigned comparison.
          if (std::uint64_t{gap} - 2 >= limit - offset - 1) return false;
          offset += gap - 1;
          sink(offset);
          return true;
        };
        if (byBitScan_)
          taken = in_.GolombGapsByBitScan(parameter_.range, most, offset, limit, sink);
        else if (table_ && table_->codewords != nullptr)
          taken = in_.GolombRunOfShortCodewords(*table_->codewords, most, accept);
        else if (table_ && table_->offsets != nullptr)
          taken = in_.GolombRun(parameter_, *table_->offsets, most, accept);
        pos_ = windowStart_ + static_cast<std::int64_t>(offset);
        remaining_ -= taken;
        most -= taken;
        if (most == 0) return true;
      }
      if (!ReadOne()) return false;
      sink(static_cast<std::uint64_t>(pos_ - windowStart_));
      --most;
    }
    return true;
  }

 private:
  // A coded gap is the distance + 1: at least 2, and it may not leave the
  // window.
  bool GapFits(std::uint32_t gap) const { return gap >= 2 && gap <= windowEnd_ - pos_; }

  // The next position, read codeword by codeword.
  bool ReadOne() {
    if (started_) {
      std::uint32_t gap = 0;
      if (!in_.Golomb(parameter_, static_cast<std::uint32_t>(windowEnd_ - pos_), gap) ||
          !GapFits(gap))
        return false;
      pos_ += gap - 1;
    } else if (!ReadFirst()) {
      return false;
    }
    --remaining_;
    return true;
  }

  // The first position and, when more follow, the Golomb parameter.
  bool ReadFirst() {
    std::uint32_t firstPosPlus1 = 0;
    if (!in_.Delta(firstPosPlus1)) return false;
    pos_ = std::int64_t{firstPosPlus1} - 1;
    if (pos_ < windowStart_ || pos_ >= windowEnd_) return false;
    if (remaining_ >= 2) {
      std::uint32_t b = 0;
      if (!in_.Delta(b)) return false;
      parameter_ = GolombParameter(b);
      if constexpr (Source::kMayReadAhead) {
        // The range 2^32 is too wide for counting zeros.
        byBitScan_ = parameter_.range.width >= kNarrowestForBitScan &&
                     parameter_.range.range != 0 && CountsLeadingZerosFast();
        if (!byBitScan_) table_.emplace(parameter_.range, remaining_ - 1);
      }
    }
    started_ = true;
    return true;
  }

  PackedBitReader<Source>& in_;
  FormWindow window_;
  std::int64_t windowStart_ = 0;  // the window's first position
  std::int64_t windowEnd_ = 0;    // one past the window's last position
  std::uint32_t remaining_ = 0;
  bool started_ = false;
  std::int64_t pos_ = 0;  // the last position read
  GolombParameter parameter_{1};
  // How the gaps are read once the parameter is known: by counting zeros,
  // or with a table.
  bool byBitScan_ = false;
  std::optional<GolombDecodingTable> table_;
};

// Sets the bit at each offset it is given with an OR into its chunk: for
// sparse sets, whose positions seldom share a chunk, nothing is carried
// from one to the next.
struct ChunkSetter {
  void operator()(std::uint64_t offset) {
    chunks[offset / 32] |= std::uint32_t{1} << (offset % 32);
  }

  std::uint32_t* chunks;
};

// Sets the bits at the offsets it is given, in increasing order, in chunks
// that are all clear at first. The chunk being filled is held in `current`
// and stored after every bit, so that moving on to the next chunk needs no
// branch, and dense sets read no chunk back.
struct ChunkFiller {
  void operator()(std::uint64_t offset) {
    const std::uint64_t index = offset / 32;
    // Kept when the chunk is the same, else cleared, without a branch.
    current &= 0u - static_cast<std::uint32_t>(index == currentIndex);
    current |= std::uint32_t{1} << (offset % 32);
    currentIndex = index;
    chunks[index] = current;
  }

  std::uint32_t* chunks;
  std::uint32_t current = 0;
  std::uint64_t currentIndex = 0;
};

// The rest of the positions of a form whose gaps are read by counting
// zeros, into chunks; false at damage. Apart, so that the code of the
// denser forms' loop stays as it is.
template <typename Source>
[[gnu::noinline]] bool ReadSparsePositions(FormDecoder<Source>& form, std::uint32_t* chunks) {
  ChunkSetter setter{chunks};
  return form.ReadPositions(form.Remaining(), setter);
}

// Rebuilds bs from the compressed form that in delivers; false, with bs
// empty, when the form is damaged or ends early.
template <typename Source>
bool Expand(PackedBitReader<Source>& in, TDynamicBitset& bs, std::int64_t chunkLimit) {
  bs.reset();
  FormDecoder<Source> form(in);
  if (!form.ReadHeader(chunkLimit)) return false;
  const FormWindow& window = form.Window();
  const std::span<std::uint32_t> chunks =
      bs.AppendClearChunks(StoredFormAccess{}, static_cast<std::uint32_t>(window.lowerLimit),
                           static_cast<std::uint32_t>(window.size));
  ChunkFiller filler{chunks.data()};
  bool complete = form.Remaining() == 0 || form.ReadFirstPosition(filler);
  if (complete && form.ReadsGapsByBitScan())
    complete = ReadSparsePositions(form, chunks.data());
  else if (complete)
    complete = form.ReadPositions(form.Remaining(), filler);
  if (!complete) {
    bs.reset();
    return false;
  }
  bs.lowervalue(window.lowerValue);
  bs.uppervalue(window.upperValue);
  return true;
}

// Byte sources over streams ------------------------------------------------------

// The bytes of any RWvistream, one operator>>(unsigned char&) call each.
class StreamBytes {
 public:
  static constexpr bool kMayReadAhead = false;

  explicit StreamBytes(rw::RWvistream& stream) : stream_(stream) {}

  bool Fetch(std::uint8_t& byte) {
    unsigned char next = 0;
    stream_ >> next;
    if (stream_.fail()) return false;
    byte = next;
    return true;
  }
  // A byte-by-byte reader is never handed a byte too many.
  void GiveBack(std::size_t /*unneeded*/) {}

 private:
  rw::RWvistream& stream_;
};

// The protected get area of any stream buffer, seen from outside: a pointer
// to a member formed through a derived class may be applied to every
// object of the base.
struct GetArea : std::streambuf {
  static char* Next(std::streambuf& b) { return (b.*&GetArea::gptr)(); }
  static char* End(std::streambuf& b) { return (b.*&GetArea::egptr)(); }
  // Moves the next byte to read to next, inside the current area.
  static void MoveTo(std::streambuf& b, char* next) {
    (b.*&GetArea::setg)((b.*&GetArea::eback)(), next, (b.*&GetArea::egptr)());
  }
};

// The bytes of one of the library's binary streams, read in place from its
// buffer's get area. When the area is used up, one byte goes through the
// stream's own operator>>, which refills the area (or meets the end of the
// input, or a buffer that throws) exactly as the byte-by-byte reader would.
class GetAreaBytes {
 public:
  static constexpr bool kMayReadAhead = true;

  explicit GetAreaBytes(rw::RWbistream& stream) : stream_(stream), buffer_(*stream.rdbuf()) {
    Refresh();
  }

  int FetchUpTo(int n, std::uint64_t& bytes) { return area_.FetchUpTo(n, bytes); }
  const unsigned char* Next() const { return area_.Next(); }
  const unsigned char* End() const { return area_.End(); }
  void SkipTo(const unsigned char* next) { area_.SkipTo(next); }

  bool Fetch(std::uint8_t& byte) {
    if (area_.Fetch(byte)) return true;
    GetArea::MoveTo(buffer_, NextInBuffer());
    unsigned char next = 0;
    stream_ >> next;
    Refresh();
    if (stream_.fail()) return false;
    byte = next;
    return true;
  }

  // Leaves the buffer after the bytes handed over but for the last
  // unneeded ones, which all come from the current area.
  void GiveBack(std::size_t unneeded) {
    kArea.Check(unneeded <= static_cast<std::size_t>(area_.Next() - areaStart_), "unneeded<=taken");
    GetArea::MoveTo(buffer_, NextInBuffer() - unneeded);
  }

 private:
  char* NextInBuffer() const {
    return const_cast<char*>(reinterpret_cast<const char*>(area_.Next()));
  }
  void Refresh() {
    areaStart_ = reinterpret_cast<const unsigned char*>(GetArea::Next(buffer_));
    const auto* end = reinterpret_cast<const unsigned char*>(GetArea::End(buffer_));
    area_ = MemoryBytes(areaStart_, static_cast<std::size_t>(end - areaStart_));
  }

  rw::RWbistream& stream_;
  std::streambuf& buffer_;
  const unsigned char* areaStart_ = nullptr;  // where the current area was first read
  MemoryBytes area_{nullptr, 0};
};

// The stream as one of the library's own binary streams, whose buffer may be
// read in place, or null: a stream of another type keeps its byte-by-byte
// calls, and one with a state bit set is left to fail as it would.
rw::RWbistream* InPlaceStream(rw::RWvistream& s) {
  const std::type_info& type = typeid(s);
  if (type != typeid(rw::RWbistream) && type != typeid(TBinaryInStream) &&
      type != typeid(TBinaryInOutStream))
    return nullptr;
  auto* stream = dynamic_cast<rw::RWbistream*>(&s);
  return stream != nullptr && stream->rdstate() == 0 && stream->rdbuf() != nullptr ? stream
                                                                                   : nullptr;
}

template <typename Source>
bool ExpandFrom(Source& source, unsigned char firstByte, TDynamicBitset& bs,
                std::int64_t chunkLimit) {
  PackedBitReader<Source> in(source);
  in.Preload(firstByte);
  const bool complete = Expand(in, bs, chunkLimit);
  source.GiveBack(in.UnneededBytes());
  return complete;
}

// The uncompressed form -----------------------------------------------------------

std::uint32_t ChunkFromBytes(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// Only big-endian hosts need it.
[[maybe_unused]] void ChunkToBytes(std::uint32_t chunk, unsigned char* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(chunk >> (8 * i));
}

// Reads the header of an uncompressed form after its marker; false, with
// the fail bit of s set when the values cannot be a header.
bool ReadUncompressedHeader(rw::RWvistream& s, std::uint32_t chunkLimit, FormWindow& window) {
  long lowerLimit = -1;
  long size = -1;
  long lowerValue = -1;
  long upperValue = -1;
  s >> lowerLimit >> size >> lowerValue >> upperValue;
  if (s.fail()) return false;
  const long limit = chunkLimit;
  const bool possible = lowerLimit >= 0 && lowerLimit <= limit && size >= 0 &&
                        size <= limit - lowerLimit && (lowerValue == 0 || lowerValue == 1) &&
                        (upperValue == 0 || upperValue == 1);
  if (!possible) {
    SetFailBit(s);
    return false;
  }
  window.lowerLimit = lowerLimit;
  window.size = size;
  window.lowerValue = lowerValue == 1;
  window.upperValue = upperValue == 1;
  return true;
}

// Reads the next piece of an uncompressed form's chunks, at most
// kChunksPerPiece of them, into chunks; false when the input ends early.
bool ReadChunks(rw::RWvistream& s, std::span<std::uint32_t> chunks, unsigned char* bytes) {
  s.get(reinterpret_cast<char*>(bytes), chunks.size() * 4);
  if (s.fail()) return false;
  for (std::size_t i = 0; i < chunks.size(); ++i) chunks[i] = ChunkFromBytes(bytes + 4 * i);
  return true;
}

void LoadUncompressedForm(rw::RWvistream& s, TDynamicBitset& bs, std::uint32_t chunkLimit) {
  FormWindow window;
  if (!ReadUncompressedHeader(s, chunkLimit, window)) return;
  // The window grows piece by piece as its bytes arrive.
  const auto first = static_cast<std::uint32_t>(window.lowerLimit);
  bs.AppendClearChunks(StoredFormAccess{}, first, 0);
  const auto wanted = static_cast<std::uint32_t>(window.size);
  const auto bytes = MakeUniqueArrayForOverwrite<unsigned char>(
      std::size_t{std::min(kChunksPerPiece, wanted)} * 4);
  for (std::uint32_t done = 0; done < wanted;) {
    const std::uint32_t piece = std::min(kChunksPerPiece, wanted - done);
    if (!ReadChunks(s, bs.AppendClearChunks(StoredFormAccess{}, first + done, piece),
                    bytes.get())) {
      bs.reset();
      return;
    }
    done += piece;
  }
  bs.lowervalue(window.lowerValue);
  bs.uppervalue(window.upperValue);
}

// Position decoders -----------------------------------------------------------------

void RecordWindow(const FormWindow& window, PositionDecoder& decoder) {
  decoder.lowerValue = window.lowerValue;
  decoder.upperValue = window.upperValue;
  decoder.lowerLimit = static_cast<std::uint32_t>(window.lowerLimit);
  decoder.size = static_cast<std::uint32_t>(window.size);
}

// Writes the positions at the offsets it is given, one after another.
struct PositionWriter {
  void operator()(std::uint64_t offset) {
    *out++ = static_cast<std::int32_t>(windowStart + static_cast<std::int64_t>(offset));
  }

  std::int32_t* out;
  std::int64_t windowStart;
};

// The bytes of a form held in memory, which the form must fill.
class BufferBytes : public MemoryBytes {
 public:
  using MemoryBytes::MemoryBytes;
  void GiveBack(std::size_t unneeded) { filled_ = unneeded == 0 && Next() == End(); }
  bool Filled() const { return filled_; }

 private:
  bool filled_ = false;
};

// The positions of a compressed form from a byte source.
template <typename Source>
class CompressedPositions final : public PositionDecoder {
 public:
  // stream, when not null, gets its fail bit set if the form proves damaged.
  template <typename... SourceArgs>
  CompressedPositions(rw::RWvistream* stream, unsigned char firstByte, SourceArgs&&... args)
      : stream_(stream), source_(std::forward<SourceArgs>(args)...) {
    in_.Preload(firstByte);
    if (form_.ReadHeader(kChunkLimit))
      RecordWindow(form_.Window(), *this);
    else
      End(false);
  }

  std::size_t Read(std::int32_t* out, std::size_t room) override {
    if (ended_) return 0;
    const auto most = static_cast<std::uint32_t>(std::min<std::size_t>(room, form_.Remaining()));
    PositionWriter writer{out, form_.WindowStart()};
    const bool intact = form_.ReadPositions(most, writer);
    const auto n = static_cast<std::size_t>(writer.out - out);
    if (!intact)
      End(false);
    else if (form_.Remaining() == 0)
      End(true);
    return n;
  }

  void Finish() override {
    // A form in memory leaves no stream to put in place.
    if constexpr (!std::is_same_v<Source, BufferBytes>) {
      std::int32_t rest[256];
      while (Read(rest, std::size(rest)) > 0) {
      }
    }
  }

 private:
  // Ends the form once: hands back what was read ahead and records damage.
  void End(bool complete) {
    if (ended_) return;
    ended_ = true;
    source_.GiveBack(in_.UnneededBytes());
    if constexpr (std::is_same_v<Source, BufferBytes>) complete = complete && source_.Filled();
    if (complete) return;
    damaged = true;
    if (stream_ != nullptr) SetFailBit(*stream_);
  }

  rw::RWvistream* stream_;
  Source source_;
  PackedBitReader<Source> in_{source_};
  FormDecoder<Source> form_{in_};
  bool ended_ = false;
};

// The positions of an uncompressed form, a piece of chunks at a time.
class UncompressedPositions final : public PositionDecoder {
 public:
  explicit UncompressedPositions(rw::RWvistream& s) : stream_(s) {
    FormWindow window;
    if (!ReadUncompressedHeader(s, kChunkLimit, window)) {
      damaged = true;
      return;
    }
    RecordWindow(window, *this);
  }

  std::size_t Read(std::int32_t* out, std::size_t room) override {
    std::size_t n = 0;
    while (n < room) {
      if (listedNext_ == listed_.size() && !ListNextPiece()) break;
      const std::size_t take = std::min(room - n, listed_.size() - listedNext_);
      for (std::size_t i = 0; i < take; ++i)
        out[n + i] = static_cast<std::int32_t>(pieceBit_ + listed_[listedNext_ + i]);
      n += take;
      listedNext_ += take;
    }
    return n;
  }

  void Finish() override {
    while (ListNextPiece()) {
    }
  }

 private:
  // Reads and lists the next piece of chunks; false at the end of the
  // window or of the input.
  bool ListNextPiece() {
    listed_.clear();
    listedNext_ = 0;
    if (damaged || done_ >= size) return false;
    if (chunks_.empty()) {
      const std::uint32_t most = std::min(kChunksPerPiece, size);
      chunks_.resize(most);
      bytes_.resize(std::size_t{most} * 4);
      listed_.reserve(std::size_t{most} * 32 + kListOnesSlack);
    }
    const std::uint32_t piece = std::min(kChunksPerPiece, size - done_);
    const std::span<std::uint32_t> chunks(chunks_.data(), piece);
    if (!ReadChunks(stream_, chunks, bytes_.data())) {
      damaged = true;
      return false;
    }
    pieceBit_ = (std::int64_t{lowerLimit} + done_) * kBitsPerChunk;
    done_ += piece;
    listed_.resize(std::size_t{piece} * 32 + kListOnesSlack);
    listed_.resize(ListOnes(chunks.data(), piece, listed_.data()));
    return true;
  }

  rw::RWvistream& stream_;
  std::uint32_t done_ = 0;  // chunks read
  std::vector<std::uint32_t, CheckedAllocator<std::uint32_t>> chunks_;
  std::vector<unsigned char, CheckedAllocator<unsigned char>> bytes_;
  std::vector<std::uint32_t, CheckedAllocator<std::uint32_t>>
      listed_;  // offsets of the set bits of the last piece
  std::size_t listedNext_ = 0;
  std::int64_t pieceBit_ = 0;  // the position of the last piece's first bit
};

// A decoder that delivers nothing: the marker could not be read.
class NoPositions final : public PositionDecoder {
 public:
  NoPositions() { damaged = true; }
  std::size_t Read(std::int32_t* /*out*/, std::size_t /*room*/) override { return 0; }
  void Finish() override {}
};

}  // namespace

// Interface --------------------------------------------------------------------------

bool WriteCompressedForm(const TDynamicBitset& bs, PackedBitWriter& out) {
  const std::span<const std::uint32_t> chunks = bs.chunks();
  // Sparse windows are listed whole, in one pass that passes over empty
  // stretches; only where most words hold set bits are they counted first,
  // then listed a block at a time.
  OffsetList offsets;
  if (ListSparseWindow(chunks, offsets)) return WriteSparseForm(bs, offsets, out);

  const std::int64_t firstBit = std::int64_t{bs.lowerlimit()} * kBitsPerChunk;
  const auto maxBits = static_cast<std::int64_t>(chunks.size()) * kBitsPerChunk;
  const std::uint64_t ones = CountOnes(chunks.data(), chunks.size());
  kArea.Check(ones <= static_cast<std::uint64_t>(maxBits), "numBitsOn<=maxbits");
  const auto numBitsOn = static_cast<std::uint32_t>(ones);
  const std::int64_t firstPos = numBitsOn >= 1 ? FirstSetPosition(chunks, firstBit) : -1;
  const std::int64_t lastPos = numBitsOn >= 2 ? LastSetPosition(chunks, firstBit) : -1;
  const std::uint32_t b = WriteHeader(WindowOf(bs), numBitsOn, firstPos, lastPos, out);
  if (numBitsOn < 2) return true;

  // The form does not pay once its completed bytes pass uncompressedsize()
  // after some gap. They only grow, so that happens exactly when they pass
  // it after the last gap; the walk stops early only where no window could
  // pay, and the exact figure is computed only when the cheap bounds cannot
  // decide.
  const std::uint64_t hopeless = UncompressedSizeAtMost(chunks.size());
  ExpectGaps(numBitsOn - 1, b, out);
  const GolombEncoding encoding(b, numBitsOn - 1);
  const GolombCodes& codes = encoding.codes;
  std::int64_t prev = firstPos;
  // The set bits are listed a block of chunks at a time; below about one
  // position in 64 most words are empty, and the listing passes over them.
  std::uint32_t block[kBlockChunks * 32 + kListOnesSlack];
  const bool sparseWords = std::uint64_t{numBitsOn} * 64 < static_cast<std::uint64_t>(maxBits);
  for (std::size_t first = 0; first < chunks.size(); first += kBlockChunks) {
    const std::uint32_t* const blockChunks = chunks.data() + first;
    const std::size_t count = std::min(kBlockChunks, chunks.size() - first);
    const std::size_t listed = sparseWords ? ListOnesSparse(blockChunks, 0, count, block)
                                           : ListOnes(blockChunks, count, block);
    if (listed == 0) continue;
    // The gap from the last block's last position, unless this block holds
    // the first, then the gaps within the block.
    const std::int64_t blockBit = firstBit + static_cast<std::int64_t>(first) * kBitsPerChunk;
    if (blockBit + block[0] != firstPos) {
      const auto gap = static_cast<std::uint32_t>(blockBit + block[0] - prev + 1);
      out.Golomb(gap, codes.parameter);
    }
    out.GolombGapRun(block, listed, codes);
    prev = blockBit + block[listed - 1];
    if (out.CompletedBytes() > hopeless) return false;
  }
  kArea.Check(prev == lastPos, "nextbit==lastPos");
  const std::uint64_t formBytes = out.CompletedBytes();
  return UncompressedSizeIsAtLeast(chunks, formBytes) || formBytes <= bs.uncompressedsize();
}

void WriteCompressedPositions(std::span<const std::int32_t> positions, const TStoredWindow& window,
                              PackedBitWriter& out) {
  kArea.Check(std::uint64_t{window.lowerLimit} + window.size <= kChunkLimit,
              "lowerLimit+size<=ChunkLimit");
  const std::int64_t firstBit = std::int64_t{window.lowerLimit} * kBitsPerChunk;
  const std::int64_t endBit = firstBit + std::int64_t{window.size} * kBitsPerChunk;
  if (!positions.empty()) {
    kArea.Check(positions.front() >= firstBit, "pos>=windowStart");
    kArea.Check(positions.back() < endBit, "pos<windowEnd");
  }
  // One check for all, in a loop without a branch that the compiler
  // vectorizes.
  bool ascending = true;
  for (std::size_t i = 1; i < positions.size(); ++i) ascending &= positions[i] > positions[i - 1];
  kArea.Check(ascending, "pos>previous");
  const auto numBitsOn = static_cast<std::uint32_t>(positions.size());
  const std::int64_t firstPos = numBitsOn >= 1 ? positions.front() : -1;
  const std::int64_t lastPos = numBitsOn >= 2 ? positions.back() : -1;
  const std::uint32_t b = WriteHeader(window, numBitsOn, firstPos, lastPos, out);
  if (numBitsOn >= 2) WriteGaps(positions, b, out);
}

void WriteUncompressedForm(const TDynamicBitset& bs, rw::RWvostream& s) {
  const std::span<const std::uint32_t> chunks = bs.chunks();
  s << static_cast<char>(kUncompressedMarker) << static_cast<long>(bs.lowerlimit())
    << static_cast<long>(chunks.size()) << static_cast<long>(bs.lowervalue())
    << static_cast<long>(bs.uppervalue());
  if constexpr (std::endian::native == std::endian::little) {
    s.put(reinterpret_cast<const char*>(chunks.data()), chunks.size() * 4);
  } else {
    auto bytes = MakeUniqueArrayForOverwrite<unsigned char>(chunks.size() * 4);
    for (std::size_t i = 0; i < chunks.size(); ++i) ChunkToBytes(chunks[i], bytes.get() + 4 * i);
    s.put(reinterpret_cast<const char*>(bytes.get()), chunks.size() * 4);
  }
}

bool ExpandCompressedForm(std::span<const unsigned char> bytes, TDynamicBitset& bs) {
  MemoryBytes source(bytes.data(), bytes.size());
  PackedBitReader<MemoryBytes> in(source);
  return Expand(in, bs, kChunkLimit);
}

void LoadCompressedForm(rw::RWvistream& s, unsigned char firstByte, TDynamicBitset& bs,
                        std::uint32_t chunkLimit) {
  const std::int64_t limit = std::min(chunkLimit, kChunkLimit);
  bool complete = false;
  if (rw::RWbistream* stream = InPlaceStream(s)) {
    GetAreaBytes source(*stream);
    complete = ExpandFrom(source, firstByte, bs, limit);
  } else {
    StreamBytes source(s);
    complete = ExpandFrom(source, firstByte, bs, limit);
  }
  if (!complete) SetFailBit(s);
}

void LoadStoredForm(rw::RWvistream& s, TDynamicBitset& bs, std::uint32_t chunkLimit) {
  bs.reset();
  unsigned char marker = 0;
  s >> marker;
  if (s.fail()) return;
  if (BeginsCompressedForm(marker))
    LoadCompressedForm(s, marker, bs, chunkLimit);
  else
    LoadUncompressedForm(s, bs, chunkLimit);
}

std::unique_ptr<PositionDecoder> DecodeStoredPositions(rw::RWvistream& s) {
  unsigned char marker = 0;
  s >> marker;
  if (s.fail()) return MakeUnique<NoPositions>();
  if (!BeginsCompressedForm(marker)) return MakeUnique<UncompressedPositions>(s);
  if (rw::RWbistream* stream = InPlaceStream(s))
    return MakeUnique<CompressedPositions<GetAreaBytes>>(&s, marker, *stream);
  return MakeUnique<CompressedPositions<StreamBytes>>(&s, marker, s);
}

std::unique_ptr<PositionDecoder> DecodeCompressedPositions(std::span<const unsigned char> bytes) {
  if (bytes.empty() || !BeginsCompressedForm(bytes[0])) return MakeUnique<NoPositions>();
  return MakeUnique<CompressedPositions<BufferBytes>>(nullptr, bytes[0], bytes.data() + 1,
                                                      bytes.size() - 1);
}

}  // namespace zel::detail
