// SPDX-License-Identifier: MIT
// The dynamic bitset: the window and its growth, whole-set, single-position
// and run operations, counting.
#include "zelutils/dynbset.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "zelutils/assertion.h"
#include "zelutils/bitset_limits.h"
#include "zelutils/checked_allocation.h"
#include "zelutils/chunk_bits.h"
#include "zelutils/chunk_predicates.h"
#include "zelutils/setcodec.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\dynbset"};

using Chunk = std::uint32_t;
using detail::SetOp;
constexpr std::int64_t kBits = TDynamicBitset::BitsPerChunk;
constexpr std::int64_t kMaxPosition = TDynamicBitset::MaxPosition;
using detail::kChunkLimit;

using ChunkStorage = std::unique_ptr<Chunk[], detail::FreeChunks>;

// Storage of n clear chunks; none for n = 0.
ChunkStorage AllocateChunks(std::uint32_t n) {
  if (n == 0) return ChunkStorage();
  return ChunkStorage(static_cast<Chunk*>(detail::AllocateCleared(n, sizeof(Chunk))));
}

// The chunk bits at and above bit b (0 to 31).
Chunk BitsFrom(std::int64_t b) { return TDynamicBitset::ALL_ONES << static_cast<int>(b); }
// The chunk bits at and below bit b (0 to 31).
Chunk BitsUpTo(std::int64_t b) { return TDynamicBitset::ALL_ONES >> static_cast<int>(31 - b); }

// Set bits among the positions [first, end) of the chunks, counted from bit 0
// of chunks[0]; first < end.
std::int64_t CountInRange(const Chunk* chunks, std::int64_t first, std::int64_t end) {
  const std::int64_t head = first / kBits;
  const std::int64_t tail = (end - 1) / kBits;
  const Chunk headMask = BitsFrom(first % kBits);
  const Chunk tailMask = BitsUpTo((end - 1) % kBits);
  if (head == tail) return std::popcount(chunks[head] & headMask & tailMask);
  return std::popcount(chunks[head] & headMask) +
         static_cast<std::int64_t>(
             detail::CountOnes(chunks + head + 1, static_cast<std::size_t>(tail - head - 1))) +
         std::popcount(chunks[tail] & tailMask);
}

// The number of positions that [first, end) shares with [low, high).
std::int64_t Overlap(std::int64_t first, std::int64_t end, std::int64_t low, std::int64_t high) {
  return std::max<std::int64_t>(0, std::min(end, high) - std::max(first, low));
}

// The chunk values of a bitset by chunk index: its lower fill below the
// window, the stored chunks inside it, its upper fill above it.
struct WindowView {
  const Chunk* chunks;
  std::uint32_t first;
  std::uint32_t end;
  Chunk lowerFill;
  Chunk upperFill;

  // The next chunk index after k at which the kind of chunk value changes.
  std::uint32_t NextBoundary(std::uint32_t k) const {
    return k < first ? first : k < end ? end : kChunkLimit;
  }
  // The stored chunk at index k, or null outside the window.
  const Chunk* StoredAt(std::uint32_t k) const {
    return k >= first && k < end ? chunks + (k - first) : nullptr;
  }
  // The fill at index k outside the window.
  Chunk FillAt(std::uint32_t k) const { return k < first ? lowerFill : upperFill; }
};

// The whole set, as a window without chunks.
constexpr WindowView kEverything{nullptr, 0, 0, TDynamicBitset::ALL_ONES, TDynamicBitset::ALL_ONES};

// Whether Combined(test, ...) of the chunk values of x and y at the same
// chunk index is not 0 at some index in [from, to). The walk goes from one
// stretch to the next, where a stretch is a run of indices on which neither
// side changes between its stored chunks and its fills, and stops at the
// first stretch that decides. Stretches of fills on both sides cost one
// comparison.
bool AnyChunkDecides(const WindowView& x, const WindowView& y, std::uint32_t from, std::uint32_t to,
                     detail::ChunkTest test) {
  for (std::uint32_t k = from; k < to;) {
    const std::uint32_t next = std::min({to, x.NextBoundary(k), y.NextBoundary(k)});
    const std::size_t n = next - k;
    const Chunk* xs = x.StoredAt(k);
    const Chunk* ys = y.StoredAt(k);
    if (xs != nullptr && ys != nullptr) {
      if (detail::AnyChunkPasses(test, xs, ys, n)) return true;
    } else if (xs != nullptr || ys != nullptr) {
      // Against a fill, the combination of a chunk is 0, all ones, the chunk
      // or its complement, as the combinations with 0 and all ones tell. In
      // the last two cases a chunk decides where it differs from ofZero: 0
      // when the combination is the chunk, all ones when it is its
      // complement.
      const Chunk* stored = xs != nullptr ? xs : ys;
      const auto combined = [&](Chunk c) {
        return xs != nullptr ? detail::Combined(test, c, y.FillAt(k))
                             : detail::Combined(test, x.FillAt(k), c);
      };
      const Chunk ofZero = combined(0);
      const Chunk ofOnes = combined(TDynamicBitset::ALL_ONES);
      if (ofZero != ofOnes) {
        if (detail::AnyChunkOtherThan(stored, n, ofZero)) return true;
      } else if (ofZero != 0) {
        return true;
      }
    } else if (detail::Combined(test, x.FillAt(k), y.FillAt(k)) != 0) {
      return true;
    }
    k = next;
  }
  return false;
}

// Whether Combined(test, ...) is not 0 somewhere over all positions.
bool AnyPositionDecides(const WindowView& x, const WindowView& y, detail::ChunkTest test) {
  return AnyChunkDecides(x, y, 0, kChunkLimit, test);
}

// Calls f with the bit operation of op, as a function object that the chunk
// loops inline and the compiler vectorises.
template <typename F>
void WithBitOperation(SetOp op, F f) {
  switch (op) {
    case SetOp::And:
      return f([](Chunk a, Chunk b) { return a & b; });
    case SetOp::Or:
      return f([](Chunk a, Chunk b) { return a | b; });
    case SetOp::Xor:
      return f([](Chunk a, Chunk b) { return a ^ b; });
    case SetOp::AndNot:
      return f([](Chunk a, Chunk b) { return a & ~b; });
  }
}

// dst[i] = op(dst[i], src[i]) for n chunks.
template <typename Op>
void CombineChunks(Chunk* dst, const Chunk* src, std::size_t n, Op op) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = op(dst[i], src[i]);
}

// dst[i] = op(dst[i], fill) for n chunks, skipped when that changes nothing.
template <typename Op>
void CombineWithFill(Chunk* dst, Chunk fill, std::size_t n, Op op) {
  if (op(0, fill) == 0 && op(TDynamicBitset::ALL_ONES, fill) == TDynamicBitset::ALL_ONES) return;
  for (std::size_t i = 0; i < n; ++i) dst[i] = op(dst[i], fill);
}

// The index (0 to 31) of the set bit of chunk that has n set bits below it.
int SelectBit(Chunk chunk, std::int64_t n) {
  for (; n > 0; --n) chunk &= chunk - 1;
  return std::countr_zero(chunk);
}

// The operand with more stored chunks, copied, with apply(copy, other):
// combining with the smaller window grows the copy least.
template <typename Apply>
TDynamicBitset CopyLargerAndApply(const TDynamicBitset& a, const TDynamicBitset& b, Apply apply) {
  const bool copyA = a.chunks().size() >= b.chunks().size();
  TDynamicBitset result = copyA ? a : b;
  apply(result, copyA ? b : a);
  return result;
}

}  // namespace

void detail::FreeChunks::operator()(std::uint32_t* chunks) const noexcept { std::free(chunks); }

// Construction and copying --------------------------------------------------

TDynamicBitset::TDynamicBitset() = default;

TDynamicBitset::TDynamicBitset(std::initializer_list<std::int32_t> positions) {
  AddEach(positions, TOrder::Any);
}

TDynamicBitset::TDynamicBitset(const TDynamicBitset& rhs) { CopyFrom(rhs); }

TDynamicBitset::TDynamicBitset(TDynamicBitset&& rhs) noexcept { *this = std::move(rhs); }

TDynamicBitset::~TDynamicBitset() = default;

TDynamicBitset& TDynamicBitset::operator=(const TDynamicBitset& rhs) {
  if (&rhs != this) {
    Destroy();
    CopyFrom(rhs);
  }
  return *this;
}

TDynamicBitset& TDynamicBitset::operator=(TDynamicBitset&& rhs) noexcept {
  if (&rhs == this) return *this;
  Compressed = std::exchange(rhs.Compressed, false);
  Size = std::exchange(rhs.Size, 0);
  LowerLimit = std::exchange(rhs.LowerLimit, 0);
  UpperValue = std::exchange(rhs.UpperValue, false);
  LowerValue = std::exchange(rhs.LowerValue, false);
  Chunks = std::exchange(rhs.Chunks, nullptr);
  Codec = std::move(rhs.Codec);
  CacheCount = std::exchange(rhs.CacheCount, 0);
  std::copy(std::begin(rhs.Cache), std::end(rhs.Cache), Cache);
  Storage = std::move(rhs.Storage);
  Capacity = std::exchange(rhs.Capacity, 0);
  return *this;
}

void TDynamicBitset::Destroy() {
  // Codec and Compressed go together, so that no bitset is left compressed
  // without its codec.
  Codec.reset();
  Compressed = false;
  Storage.reset();
  Chunks = nullptr;
  Capacity = 0;
  Size = 0;
}

void TDynamicBitset::CopyFrom(const TDynamicBitset& rhs) {
  UpperValue = rhs.UpperValue;
  LowerValue = rhs.LowerValue;
  LowerLimit = rhs.LowerLimit;
  Size = rhs.Size;
  if (Size > 0) {
    Storage = AllocateChunks(Size);
    std::copy_n(rhs.Chunks, Size, Storage.get());
  }
  Chunks = Storage.get();
  Capacity = Size;
  Compressed = rhs.Compressed;
  if (Compressed) Codec = detail::MakeUnique<TDynsetCodec>(*rhs.Codec);
  ForgetSelections();
}

// Growth --------------------------------------------------------------------

void TDynamicBitset::Reserve(std::uint32_t below, std::uint32_t above) {
  if (SpareBelow() >= below && SpareAbove() >= above) return;
  std::uint64_t newBelow = std::max(below, SpareBelow());
  std::uint64_t newAbove = std::max(above, SpareAbove());
  const std::uint64_t needed = newBelow + Size + newAbove;
  // Grow by half at least, so that a window built a chunk at a time is
  // copied a bounded number of times per chunk; the extra room goes where it
  // ran out, and never past the ends of the position range.
  std::uint64_t extra = std::max<std::uint64_t>(needed, Capacity + Capacity / 2) - needed;
  if (SpareBelow() < below) {
    const std::uint64_t room = LowerLimit > newBelow ? LowerLimit - newBelow : 0;
    const std::uint64_t add = std::min(extra, room);
    newBelow += add;
    extra -= add;
  }
  if (SpareAbove() < above) {
    const std::uint64_t used = std::uint64_t{End()} + newAbove;
    newAbove += std::min(extra, used < kChunkLimit ? kChunkLimit - used : 0);
  }
  const auto newCapacity = static_cast<std::uint32_t>(newBelow + Size + newAbove);
  if (newBelow == SpareBelow()) {
    // Only the room above grows: the allocator may extend the storage where
    // it lies, or move its pages, rather than copy the window. The added
    // chunks are left undefined; growth fills those it takes into the window.
    const std::uint32_t spareBelow = SpareBelow();
    Storage.reset(
        static_cast<Chunk*>(detail::Reallocate(Storage.release(), newCapacity, sizeof(Chunk))));
    Chunks = Storage.get() + spareBelow;
    Capacity = newCapacity;
    return;
  }
  auto storage = AllocateChunks(newCapacity);
  Chunk* window = storage.get() + newBelow;
  std::copy_n(Chunks, Size, window);
  Storage = std::move(storage);
  Chunks = window;
  Capacity = newCapacity;
}

void TDynamicBitset::AllocateClearedWindow(std::uint32_t size) {
  kArea.Check(Size == 0, "Size==0");
  kArea.Check(size <= kChunkLimit - LowerLimit, "LowerLimit+size<=ChunkLimit");
  Storage = AllocateChunks(size);
  Chunks = Storage.get();
  Capacity = size;
  Size = size;
}

void TDynamicBitset::GrowUpper(std::uint32_t newSize) {
  kArea.Check(newSize > Size, "newSize>Size");
  kArea.Check(newSize <= kChunkLimit - LowerLimit, "LowerLimit+newSize<=ChunkLimit");
  Reserve(0, newSize - Size);
  std::fill(Chunks + Size, Chunks + newSize, UpperFill());
  Size = newSize;
}

void TDynamicBitset::GrowLower(std::uint32_t newLowerLimit) {
  if (Size == 0) {
    // Without stored chunks the base does not change the content.
    LowerLimit = newLowerLimit;
    return;
  }
  kArea.Check(newLowerLimit < LowerLimit, "newLowerLimit<LowerLimit");
  const std::uint32_t added = LowerLimit - newLowerLimit;
  Reserve(added, 0);
  Chunks -= added;
  std::fill(Chunks, Chunks + added, LowerFill());
  Size += added;
  LowerLimit = newLowerLimit;
}

void TDynamicBitset::KeepOnly(std::uint32_t first, std::uint32_t count) {
  ChunkStorage storage;
  if (count > 0) {
    storage = AllocateChunks(count);
    std::copy_n(Chunks + first, count, storage.get());
  }
  Storage = std::move(storage);
  Chunks = Storage.get();
  Capacity = count;
  Size = count;
  LowerLimit += first;
}

void TDynamicBitset::PrepareToChange() {
  kArea.Check(!Compressed, "!Compressed");
  // Without stored chunks, different outer values meet at LowerLimit * 32:
  // one chunk of the upper value there keeps the content and gives the
  // operations the stored boundary that they rely on.
  if (Size == 0 && LowerValue != UpperValue) GrowUpper(1);
}

// Whole-set operations ------------------------------------------------------

TDynamicBitset& TDynamicBitset::set() { return MakeUniform(true); }

TDynamicBitset& TDynamicBitset::reset() { return MakeUniform(false); }

TDynamicBitset& TDynamicBitset::MakeUniform(bool value) {
  Destroy();
  LowerLimit = 0;
  LowerValue = UpperValue = value;
  ForgetSelections();
  return *this;
}

TDynamicBitset& TDynamicBitset::flip() {
  PrepareToChange();
  for (Chunk& chunk : std::span(Chunks, Size)) chunk = ~chunk;
  LowerValue = !LowerValue;
  UpperValue = !UpperValue;
  ForgetSelections();
  return *this;
}

void TDynamicBitset::Normalize() {
  if (Compressed) return;
  PrepareToChange();
  const Chunk* const window = Chunks;
  const Chunk lowerFill = LowerFill();
  const Chunk upperFill = UpperFill();
  const auto first = static_cast<std::uint32_t>(
      std::find_if(window, window + Size, [=](Chunk c) { return c != lowerFill; }) - window);
  if (first == Size) {
    if (LowerValue == UpperValue) {
      LowerValue ? set() : reset();
    } else {
      // Keep the last chunk, so that the boundary between the outer values
      // stays where it is.
      KeepOnly(Size - 1, 1);
    }
    return;
  }
  std::uint32_t end = Size;
  while (end > 0 && window[end - 1] == upperFill) --end;
  if (end == first) {
    // Lower fills up to the boundary, upper fills from it: keep the first
    // upper one, which marks the boundary.
    KeepOnly(first, 1);
  } else if (first > 0 || end < Size || Capacity > Size) {
    KeepOnly(first, end - first);
  }
}

// Representation setters ----------------------------------------------------

void TDynamicBitset::uppervalue(bool value) {
  kArea.Check(!Compressed, "!Compressed");
  UpperValue = value;
  ForgetSelections();
}

void TDynamicBitset::lowervalue(bool value) {
  kArea.Check(!Compressed, "!Compressed");
  LowerValue = value;
  ForgetSelections();
}

void TDynamicBitset::lowerbits(std::int32_t pos) {
  kArea.Check(!Compressed, "!Compressed");
  kArea.Check(pos >= 0, "pos>=0");
  const auto newLowerLimit = static_cast<std::uint32_t>(pos / kBits);
  kArea.Check(Size <= kChunkLimit - newLowerLimit, "pos/BitsPerChunk+Size<=ChunkLimit");
  LowerLimit = newLowerLimit;
  ForgetSelections();
}

// Single positions ----------------------------------------------------------

TDynamicBitset& TDynamicBitset::SetWithGrowth(std::int32_t pos, bool value) {
  kArea.Check(pos >= 0, "pos>=0");
  PrepareToChange();
  const auto c = static_cast<std::uint32_t>(pos / kBits);
  if (c < LowerLimit || Size == 0) {
    if (value == LowerValue) return *this;
    GrowLower(c);  // without stored chunks: the window starts at c
  }
  const std::uint32_t i = c - LowerLimit;
  if (i >= Size) {
    if (value == UpperValue) return *this;
    GrowUpper(i + 1);
  }
  const Chunk bit = Chunk{1} << (pos % kBits);
  Chunks[i] = value ? Chunks[i] | bit : Chunks[i] & ~bit;
  ForgetSelections();
  return *this;
}

TDynamicBitset& TDynamicBitset::flip(std::int32_t pos) {
  kArea.Check(pos >= 0, "pos>=0");
  PrepareToChange();
  const auto c = static_cast<std::uint32_t>(pos / kBits);
  if (c < LowerLimit) GrowLower(c);
  const std::uint32_t i = c - LowerLimit;
  if (i >= Size) GrowUpper(i + 1);
  Chunks[i] ^= Chunk{1} << (pos % kBits);
  ForgetSelections();
  return *this;
}

bool TDynamicBitset::test(std::int32_t pos) const {
  kArea.Check(pos >= 0, "pos>=0");
  const auto c = static_cast<std::uint32_t>(pos / kBits);
  if (c < LowerLimit) return LowerValue;
  if (c >= End()) return UpperValue;
  return ((Chunks[c - LowerLimit] >> (pos % kBits)) & 1) != 0;
}

// Many positions ------------------------------------------------------------

void TDynamicBitset::AddBatch(std::span<const std::int64_t> positions, TOrder order,
                              std::int64_t& previous) {
  PrepareToChange();
  // Check every position, and find the chunks of those that an outer value
  // does not already hold.
  std::uint32_t lowest = kChunkLimit;
  std::uint32_t highest = 0;
  for (const std::int64_t pos : positions) {
    kArea.Check(pos >= 0, "pos>=0");
    kArea.Check(pos <= kMaxPosition, "pos<=MaxPosition");
    if (order == TOrder::Ascending) {
      kArea.Check(pos >= previous, "pos>=previous");
      previous = pos;
    }
    const auto c = static_cast<std::uint32_t>(pos / kBits);
    const bool held =
        Size > 0 ? (c < LowerLimit ? LowerValue : c >= End() && UpperValue) : LowerValue;
    if (!held) {
      lowest = std::min(lowest, c);
      highest = std::max(highest, c);
    }
  }
  if (lowest > highest) return;
  // Without stored chunks this places the window at the lowest chunk.
  if (Size == 0 || lowest < LowerLimit) GrowLower(lowest);
  if (highest >= End()) GrowUpper(highest - LowerLimit + 1);
  for (const std::int64_t pos : positions) {
    const std::uint32_t i = static_cast<std::uint32_t>(pos / kBits) - LowerLimit;
    if (i < Size) Chunks[i] |= Chunk{1} << (pos % kBits);
  }
  ForgetSelections();
}

// Runs ----------------------------------------------------------------------

TDynamicBitset& TDynamicBitset::set(std::int32_t start, std::int32_t cnt, bool value) {
  kArea.Check(start >= 0, "start>=0");
  if (cnt > 0) {
    PrepareToChange();
    ApplyRun(start, cnt, value ? RunOp::Set : RunOp::Clear);
  }
  return *this;
}

TDynamicBitset& TDynamicBitset::flip(std::int32_t start, std::int32_t cnt) {
  kArea.Check(start >= 0, "start>=0");
  if (cnt > 0) {
    PrepareToChange();
    ApplyRun(start, cnt, RunOp::Invert);
  }
  return *this;
}

// The run's ends come first: a run from 0 changes the lower value, an
// unbounded run the upper value, and the window grows only as far as the
// rest of the run needs. Assignment (not inversion) also stops where the run
// meets an outer value that already holds its value.
void TDynamicBitset::ApplyRun(std::int64_t start, std::int64_t cnt, RunOp op) {
  const TRun run{start, start + std::min(cnt, kMaxPosition - start)};
  // The base of an empty window does not change the content, but the end
  // steps below measure from it: start from chunk 0, as a new bitset does.
  if (Size == 0 && (run.first == 0 || run.end == kMaxPosition)) LowerLimit = 0;
  const TRun inner = ApplyToUpperRegion(ApplyToLowerRegion(run, op), op);
  if (inner.empty()) return;
  const TRun stored = CoverByWindow(inner, op);
  if (!stored.empty()) ApplyToStored(stored, op);
}

// Whether op leaves a position alone that reads `value` already.
bool TDynamicBitset::Keeps(RunOp op, bool value) {
  return op != RunOp::Invert && (op == RunOp::Set) == value;
}

void TDynamicBitset::ApplyToOuterValue(bool& outer, RunOp op) {
  const bool changed = op == RunOp::Invert ? !outer : op == RunOp::Set;
  if (changed != outer) {
    outer = changed;
    ForgetSelections();
  }
}

// A run from 0 changes the lower value; what remains of it lies at or above
// the window's start. A run that ends below the window first stores the
// chunks from its last one up to the window, with the old lower value.
TDynamicBitset::TRun TDynamicBitset::ApplyToLowerRegion(const TRun& run, RunOp op) {
  if (run.first != 0) return run;
  const std::int64_t below = std::int64_t{LowerLimit} * kBits;
  if (run.end >= below) {
    ApplyToOuterValue(LowerValue, op);
    return {below, run.end};
  }
  GrowLower(static_cast<std::uint32_t>(run.end / kBits));
  ApplyToOuterValue(LowerValue, op);
  return {run.end / kBits * kBits, run.end};
}

// An unbounded run changes the upper value; what remains of it lies below
// the window's end. A run that starts above the window first stores the
// chunks up to the one that holds its start, with the old upper value.
TDynamicBitset::TRun TDynamicBitset::ApplyToUpperRegion(const TRun& run, RunOp op) {
  // (A run cut to length 0 at MaxPosition still reaches upward.)
  if (run.end != kMaxPosition) return run;
  const std::int64_t top = std::int64_t{End()} * kBits;
  if (run.first <= top) {
    ApplyToOuterValue(UpperValue, op);
    return {run.first, top};
  }
  const std::int64_t roundedUp = (run.first + kBits - 1) / kBits * kBits;
  GrowUpper(static_cast<std::uint32_t>(roundedUp / kBits) - LowerLimit);
  ApplyToOuterValue(UpperValue, op);
  return {run.first, roundedUp};
}

// Grows the window over the part of the run that changes anything, and
// returns that part.
TDynamicBitset::TRun TDynamicBitset::CoverByWindow(const TRun& run, RunOp op) {
  const auto firstChunk = static_cast<std::uint32_t>(run.first / kBits);
  const auto lastChunk = static_cast<std::uint32_t>((run.end - 1) / kBits);
  const bool startsBelow = firstChunk < LowerLimit;
  const bool skipsBelow = startsBelow && Keeps(op, LowerValue);
  if (startsBelow && !skipsBelow) GrowLower(firstChunk);
  const std::int64_t first = skipsBelow ? std::int64_t{LowerLimit} * kBits : run.first;
  if (first >= run.end) return {};
  const bool endsAbove = lastChunk >= End();
  const bool skipsAbove = endsAbove && Keeps(op, UpperValue);
  if (endsAbove && !skipsAbove) GrowUpper(lastChunk - LowerLimit + 1);
  return {first, skipsAbove ? std::min(run.end, std::int64_t{End()} * kBits) : run.end};
}

void TDynamicBitset::ApplyToStored(const TRun& run, RunOp op) {
  kArea.Check(run.first / kBits >= LowerLimit, "start>=LowerLimit");
  const std::int64_t base = std::int64_t{LowerLimit} * kBits;
  const std::int64_t last = run.end - 1;
  Chunk* head = Chunks + (run.first - base) / kBits;
  Chunk* tail = Chunks + (last - base) / kBits;
  auto apply = [op](Chunk& chunk, Chunk mask) {
    switch (op) {
      case RunOp::Clear:
        chunk &= ~mask;
        break;
      case RunOp::Set:
        chunk |= mask;
        break;
      case RunOp::Invert:
        chunk ^= mask;
        break;
    }
  };
  const Chunk headMask = BitsFrom(run.first % kBits);
  const Chunk tailMask = BitsUpTo(last % kBits);
  if (head == tail) {
    apply(*head, headMask & tailMask);
  } else {
    apply(*head, headMask);
    switch (op) {
      case RunOp::Clear:
        std::fill(head + 1, tail, Chunk{0});
        break;
      case RunOp::Set:
        std::fill(head + 1, tail, ALL_ONES);
        break;
      case RunOp::Invert:
        for (Chunk* c = head + 1; c < tail; ++c) *c = ~*c;
        break;
    }
    apply(*tail, tailMask);
  }
  ForgetSelections();
}

// Counting ------------------------------------------------------------------

std::int32_t TDynamicBitset::count(std::int32_t start, std::int32_t cnt) const {
  kArea.Check(start >= 0, "start>=0");
  kArea.Check(cnt >= 0, "cnt>=0");
  const std::int64_t first = start;
  const std::int64_t end = first + std::min<std::int64_t>(cnt, kMaxPosition - first);
  const std::int64_t low = std::int64_t{LowerLimit} * kBits;
  const std::int64_t top = std::int64_t{End()} * kBits;
  std::int64_t sum = 0;
  if (LowerValue) sum += Overlap(first, end, 0, low);
  if (UpperValue) sum += Overlap(first, end, top, kMaxPosition);
  const std::int64_t storedFirst = std::max(first, low);
  const std::int64_t storedEnd = std::min(end, top);
  if (storedFirst < storedEnd) sum += CountInRange(Chunks, storedFirst - low, storedEnd - low);
  return static_cast<std::int32_t>(sum);
}

std::int64_t TDynamicBitset::count() const noexcept {
  const std::int64_t below = LowerValue ? std::int64_t{LowerLimit} * kBits : 0;
  const std::int64_t above = UpperValue ? std::int64_t{kChunkLimit - End()} * kBits : 0;
  return below + static_cast<std::int64_t>(detail::CountOnes(Chunks, Size)) + above;
}

std::uint32_t TDynamicBitset::uncompressedsize() const noexcept {
  // Runs of 2 to 127 equal chunks take 5 bytes; the chunks between them go
  // in groups of at most 127, each group 1 byte plus 4 per chunk.
  constexpr std::uint32_t kLongestRun = 127;
  std::uint32_t total = detail::kUncompressedSizeBase;
  std::uint32_t pending = 0;
  auto flushPending = [&] {
    total += (pending + kLongestRun - 1) / kLongestRun + 4 * pending;
    pending = 0;
  };
  for (std::uint32_t i = 0; i < Size;) {
    std::uint32_t run = 1;
    while (run < kLongestRun && i + run < Size && Chunks[i + run] == Chunks[i]) ++run;
    if (run >= 2) {
      flushPending();
      total += 5;
    } else {
      ++pending;
    }
    i += run;
  }
  flushPending();
  return total;
}

// Set algebra -------------------------------------------------------------------

TDynamicBitset& TDynamicBitset::operator&=(const TDynamicBitset& rhs) {
  return Combine(rhs, SetOp::And);
}

TDynamicBitset& TDynamicBitset::operator|=(const TDynamicBitset& rhs) {
  return Combine(rhs, SetOp::Or);
}

TDynamicBitset& TDynamicBitset::operator^=(const TDynamicBitset& rhs) {
  return Combine(rhs, SetOp::Xor);
}

TDynamicBitset& TDynamicBitset::andnot(const TDynamicBitset& rhs) {
  return Combine(rhs, SetOp::AndNot);
}

namespace {

// What x op y is when one operand has no stored chunks and stands for the
// empty or the full set.
enum class Shortcut { Unchanged, Empty, Full, Complement, CopyOfRhs, ComplementOfRhs };

// By operation (in the order of SetOp), then by whether this uniform
// operand is empty or full.
constexpr Shortcut kUniformThis[4][2] = {
    {Shortcut::Unchanged, Shortcut::CopyOfRhs},        // &=
    {Shortcut::CopyOfRhs, Shortcut::Unchanged},        // |=
    {Shortcut::CopyOfRhs, Shortcut::ComplementOfRhs},  // ^=
    {Shortcut::Empty, Shortcut::ComplementOfRhs},      // andnot
};
constexpr Shortcut kUniformRhs[4][2] = {
    {Shortcut::Empty, Shortcut::Unchanged},       // &=
    {Shortcut::Unchanged, Shortcut::Full},        // |=
    {Shortcut::Unchanged, Shortcut::Complement},  // ^=
    {Shortcut::Unchanged, Shortcut::Empty},       // andnot
};

Shortcut ShortcutOf(const Shortcut (&table)[4][2], SetOp op, bool full) {
  return table[static_cast<std::size_t>(op)][full ? 1 : 0];
}

}  // namespace

TDynamicBitset& TDynamicBitset::Combine(const TDynamicBitset& rhs, SetOp op) {
  if (&rhs == this && (op == SetOp::And || op == SetOp::Or)) return *this;
  if (&rhs == this && op == SetOp::Xor) return reset();
  PrepareToChange();
  kArea.Check(!rhs.Compressed, "!rhs.Compressed");
  // Without stored chunks, either operand is the empty or the full set.
  const bool thisUniform = Size == 0;
  const bool rhsUniform = rhs.Size == 0 && rhs.LowerValue == rhs.UpperValue;
  if (thisUniform || rhsUniform) {
    switch (thisUniform ? ShortcutOf(kUniformThis, op, LowerValue)
                        : ShortcutOf(kUniformRhs, op, rhs.LowerValue)) {
      case Shortcut::Unchanged:
        return *this;
      case Shortcut::Empty:
        return reset();
      case Shortcut::Full:
        return set();
      case Shortcut::Complement:
        return flip();
      case Shortcut::CopyOfRhs:
        return *this = rhs;
      case Shortcut::ComplementOfRhs:
        *this = rhs;
        return flip();
    }
  }
  // Widen this window over rhs's; a window of rhs without chunks is the
  // point where its outer values meet.
  const std::uint32_t rhsFirst = rhs.LowerLimit;
  if (rhsFirst < LowerLimit) GrowLower(rhsFirst);
  if (rhs.End() > End()) GrowUpper(rhs.End() - LowerLimit);
  const std::uint32_t below = rhsFirst - LowerLimit;
  const std::uint32_t above = Size - below - rhs.Size;
  WithBitOperation(op, [&](auto bitOp) {
    CombineWithFill(Chunks, rhs.LowerFill(), below, bitOp);
    CombineChunks(Chunks + below, rhs.Chunks, rhs.Size, bitOp);
    CombineWithFill(Chunks + below + rhs.Size, rhs.UpperFill(), above, bitOp);
    LowerValue = (bitOp(LowerFill(), rhs.LowerFill()) & 1) != 0;
    UpperValue = (bitOp(UpperFill(), rhs.UpperFill()) & 1) != 0;
  });
  ForgetSelections();
  return *this;
}

TDynamicBitset TDynamicBitset::operator~() const {
  TDynamicBitset complement = *this;
  complement.flip();
  return complement;
}

// Predicates -------------------------------------------------------------------

namespace {

WindowView ViewOf(const TDynamicBitset& b) {
  const auto stored = b.chunks();
  const Chunk lowerFill = b.lowervalue() ? TDynamicBitset::ALL_ONES : 0;
  const Chunk upperFill = b.uppervalue() ? TDynamicBitset::ALL_ONES : 0;
  return {stored.data(), b.lowerlimit(), b.lowerlimit() + static_cast<std::uint32_t>(stored.size()),
          lowerFill, upperFill};
}

constexpr auto Differ = detail::ChunkTest::Differ;
constexpr auto Both = detail::ChunkTest::Both;
constexpr auto OnlyInFirst = detail::ChunkTest::OnlyInFirst;

}  // namespace

bool TDynamicBitset::operator==(const TDynamicBitset& rhs) const noexcept {
  return &rhs == this || !AnyPositionDecides(ViewOf(*this), ViewOf(rhs), Differ);
}

bool TDynamicBitset::any() const noexcept {
  return AnyPositionDecides(ViewOf(*this), kEverything, Both);
}

bool TDynamicBitset::full() const noexcept {
  return !AnyPositionDecides(kEverything, ViewOf(*this), OnlyInFirst);
}

bool TDynamicBitset::intersects(const TDynamicBitset& rhs) const noexcept {
  return AnyPositionDecides(ViewOf(*this), ViewOf(rhs), Both);
}

bool TDynamicBitset::is_subset_of(const TDynamicBitset& rhs) const noexcept {
  return !AnyPositionDecides(ViewOf(*this), ViewOf(rhs), OnlyInFirst);
}

bool TDynamicBitset::is_proper_subset_of(const TDynamicBitset& rhs) const noexcept {
  return is_subset_of(rhs) && !rhs.is_subset_of(*this);
}

TDynamicBitset operator&(const TDynamicBitset& a, const TDynamicBitset& b) {
  return CopyLargerAndApply(a, b, [](TDynamicBitset& r, const TDynamicBitset& o) { r &= o; });
}

TDynamicBitset operator|(const TDynamicBitset& a, const TDynamicBitset& b) {
  return CopyLargerAndApply(a, b, [](TDynamicBitset& r, const TDynamicBitset& o) { r |= o; });
}

TDynamicBitset operator^(const TDynamicBitset& a, const TDynamicBitset& b) {
  TDynamicBitset result = a;
  result ^= b;
  return result;
}

// Selection ---------------------------------------------------------------------

std::int32_t TDynamicBitset::get(std::int32_t index) const {
  kArea.Check(index >= 0, "index>=0");
  if (CacheCount > 0) {
    std::uint32_t nearest = 0;
    for (std::uint32_t k = 1; k < CacheCount; ++k)
      if (std::abs(std::int64_t{index} - Cache[k].Index) <
          std::abs(std::int64_t{index} - Cache[nearest].Index))
        nearest = k;
    std::int64_t steps = std::int64_t{index} - Cache[nearest].Index;
    if (std::abs(steps) < 5) {
      std::int32_t pos = Cache[nearest].Pos;
      for (; steps != 0 && pos != -1; steps += steps < 0 ? 1 : -1)
        pos = steps < 0 ? prevbitset(pos - 1) : pos == MaxPosition ? -1 : nextbitset(pos + 1);
      if (pos == -1) return -1;
      // The entry moves to the front; those before it move back by one.
      std::rotate(Cache, Cache + nearest, Cache + nearest + 1);
      Cache[0] = {index, pos};
      return pos;
    }
  }
  const std::int32_t pos = SelectByScan(index);
  if (pos != -1) {
    if (CacheCount < 3) ++CacheCount;
    Cache[CacheCount - 1] = {index, pos};
  }
  return pos;
}

std::int32_t TDynamicBitset::SelectByScan(std::int32_t index) const {
  std::int64_t n = index;
  if (LowerValue) {
    const std::int64_t below = std::int64_t{LowerLimit} * kBits;
    if (n < below) return index;
    n -= below;
  }
  // Whole blocks of chunks by the fast count, then chunk by chunk.
  constexpr std::uint32_t kBlock = 64;
  std::uint32_t i = 0;
  for (; Size - i >= kBlock; i += kBlock) {
    const auto ones = static_cast<std::int64_t>(detail::CountOnes(Chunks + i, kBlock));
    if (ones > n) break;
    n -= ones;
  }
  for (; i < Size; ++i) {
    const int ones = std::popcount(Chunks[i]);
    if (ones > n)
      return static_cast<std::int32_t>((std::int64_t{LowerLimit} + i) * kBits +
                                       SelectBit(Chunks[i], n));
    n -= ones;
  }
  if (!UpperValue) return -1;
  const std::int64_t pos = std::int64_t{End()} * kBits + n;
  return pos <= kMaxPosition ? static_cast<std::int32_t>(pos) : -1;
}

// Shifts --------------------------------------------------------------------------

TDynamicBitset& TDynamicBitset::operator<<=(std::int32_t n) {
  if (n <= 0) return *this;
  PrepareToChange();
  const auto chunksMoved = static_cast<std::uint32_t>(n / kBits);
  const auto r = static_cast<int>(n % kBits);
  if (Size == 0 && !LowerValue) {  // the empty set stays empty
    LowerLimit = std::min(LowerLimit + chunksMoved, kChunkLimit - 1);
    ForgetSelections();
    return *this;
  }
  // Positions 0 to n - 1 read 0 afterwards, so a set lower region is stored
  // (from chunk 0) and moves with the window. Check the final extent first.
  const Chunk top = Size > 0 ? Chunks[Size - 1] : ALL_ONES;
  const Chunk pushedOut = r > 0 ? top >> (kBits - r) : 0;
  const Chunk fromAbove = UpperValue && r > 0 ? BitsUpTo(r - 1) : 0;
  const bool growsOnTop = pushedOut != fromAbove;
  const std::uint64_t newEnd = std::uint64_t{Size > 0 ? End() : 1} + chunksMoved + growsOnTop;
  kArea.Check(newEnd <= kChunkLimit, "LowerLimit+Size+n/BitsPerChunk<=ChunkLimit");
  if (LowerValue) {
    if (Size == 0) {
      LowerLimit = 0;
      GrowUpper(1);
    } else if (LowerLimit > 0) {
      GrowLower(0);
    }
    LowerValue = false;  // describes no position while the window starts at 0
  }
  if (growsOnTop) GrowUpper(Size + 1);
  LowerLimit += chunksMoved;
  if (r > 0) {
    for (std::uint32_t i = Size - 1; i > 0; --i)
      Chunks[i] = (Chunks[i] << r) | (Chunks[i - 1] >> (kBits - r));
    Chunks[0] <<= r;
  }
  ForgetSelections();
  return *this;
}

TDynamicBitset& TDynamicBitset::operator>>=(std::int32_t n) {
  if (n <= 0) return *this;
  PrepareToChange();
  const auto chunksMoved = static_cast<std::uint32_t>(n / kBits);
  const auto r = static_cast<int>(n % kBits);
  if (Size == 0) {  // a uniform set does not change
    LowerLimit -= std::min(LowerLimit, chunksMoved);
    ForgetSelections();
    return *this;
  }
  if (r > 0) {
    // The r lowest stored positions move below the window: unless they hold
    // the lower value (or drop below 0), a chunk under the window keeps them.
    const Chunk low = BitsUpTo(r - 1);
    if (LowerLimit > chunksMoved && (Chunks[0] & low) != (LowerFill() & low))
      GrowLower(LowerLimit - 1);
    for (std::uint32_t i = 0; i + 1 < Size; ++i)
      Chunks[i] = (Chunks[i] >> r) | (Chunks[i + 1] << (kBits - r));
    Chunks[Size - 1] = (Chunks[Size - 1] >> r) | (UpperFill() << (kBits - r));
  }
  if (LowerLimit >= chunksMoved) {
    LowerLimit -= chunksMoved;
  } else {
    // Chunks that would lie below position 0 vanish.
    const std::uint32_t dropped = chunksMoved - LowerLimit;
    if (dropped >= Size) return MakeUniform(UpperValue);
    Chunks += dropped;
    Size -= dropped;
    LowerLimit = 0;
  }
  ForgetSelections();
  return *this;
}

TDynamicBitset operator<<(const TDynamicBitset& b, std::int32_t n) {
  TDynamicBitset shifted = b;
  shifted <<= n;
  return shifted;
}

TDynamicBitset operator>>(const TDynamicBitset& b, std::int32_t n) {
  TDynamicBitset shifted = b;
  shifted >>= n;
  return shifted;
}

}  // namespace zel
