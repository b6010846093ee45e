// The dynamic bitset: the window and its growth, whole-set, single-position
// and run operations, counting.
#include "zelutils/dynbset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "zelutils/assertion.h"
#include "zelutils/setcodec.h"

namespace zel {
namespace {

constexpr AssertionArea kArea{"zelutils\\dynbset"};

using Chunk = std::uint32_t;
constexpr std::int64_t kBits = TDynamicBitset::BitsPerChunk;
constexpr std::int64_t kMaxPosition = TDynamicBitset::MaxPosition;
// One past the last chunk index: chunk 2^26 - 1 holds MaxPosition.
constexpr std::uint32_t kChunkLimit = std::uint32_t{1} << 26;

std::unique_ptr<Chunk[]> AllocateChunks(std::uint32_t n) {
  // Running out of memory ends the process: no exception leaves the library.
  auto* chunks = new (std::nothrow) Chunk[n];
  if (chunks == nullptr) std::terminate();
  return std::unique_ptr<Chunk[]>(chunks);
}

// The chunk bits at and above bit b (0 to 31).
Chunk BitsFrom(std::int64_t b) { return TDynamicBitset::ALL_ONES << static_cast<int>(b); }
// The chunk bits at and below bit b (0 to 31).
Chunk BitsUpTo(std::int64_t b) { return TDynamicBitset::ALL_ONES >> static_cast<int>(31 - b); }

// Set bits of n chunks, two chunks to a 64-bit count at a time. Inlined into
// both versions below, so that each gets its own instructions.
[[gnu::always_inline]] inline std::uint64_t CountOnesLoop(const Chunk* chunks, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    std::uint64_t pair;
    std::memcpy(&pair, chunks + i, sizeof pair);
    total += static_cast<std::uint64_t>(std::popcount(pair));
  }
  if (i < n) total += static_cast<std::uint64_t>(std::popcount(chunks[i]));
  return total;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The baseline x86-64 instruction set has no population count; use the
// instruction where the processor has it.
[[gnu::target("popcnt")]] std::uint64_t CountOnesWithPopcnt(const Chunk* chunks, std::size_t n) {
  return CountOnesLoop(chunks, n);
}

std::uint64_t CountOnes(const Chunk* chunks, std::size_t n) {
  static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
  return hasPopcnt ? CountOnesWithPopcnt(chunks, n) : CountOnesLoop(chunks, n);
}
#else
std::uint64_t CountOnes(const Chunk* chunks, std::size_t n) { return CountOnesLoop(chunks, n); }
#endif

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
             CountOnes(chunks + head + 1, static_cast<std::size_t>(tail - head - 1))) +
         std::popcount(chunks[tail] & tailMask);
}

// The number of positions that [first, end) shares with [low, high).
std::int64_t Overlap(std::int64_t first, std::int64_t end, std::int64_t low, std::int64_t high) {
  return std::max<std::int64_t>(0, std::min(end, high) - std::max(first, low));
}

}  // namespace

// Construction and copying --------------------------------------------------

TDynamicBitset::TDynamicBitset() = default;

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
  if (Compressed) Codec = std::make_unique<TDynsetCodec>(*rhs.Codec);
  CacheCount = 0;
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
  auto storage = AllocateChunks(newCapacity);
  Chunk* window = storage.get() + newBelow;
  std::copy_n(Chunks, Size, window);
  Storage = std::move(storage);
  Chunks = window;
  Capacity = newCapacity;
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
  std::unique_ptr<Chunk[]> storage;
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
  CacheCount = 0;
  return *this;
}

TDynamicBitset& TDynamicBitset::flip() {
  PrepareToChange();
  for (Chunk& chunk : std::span(Chunks, Size)) chunk = ~chunk;
  LowerValue = !LowerValue;
  UpperValue = !UpperValue;
  CacheCount = 0;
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
  CacheCount = 0;
}

void TDynamicBitset::lowervalue(bool value) {
  kArea.Check(!Compressed, "!Compressed");
  LowerValue = value;
  CacheCount = 0;
}

void TDynamicBitset::lowerbits(std::int32_t pos) {
  kArea.Check(!Compressed, "!Compressed");
  kArea.Check(pos >= 0, "pos>=0");
  const auto newLowerLimit = static_cast<std::uint32_t>(pos / kBits);
  kArea.Check(Size <= kChunkLimit - newLowerLimit, "pos/BitsPerChunk+Size<=ChunkLimit");
  LowerLimit = newLowerLimit;
  CacheCount = 0;
}

// Single positions ----------------------------------------------------------

TDynamicBitset& TDynamicBitset::set(std::int32_t pos, bool value) {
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
  CacheCount = 0;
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
  CacheCount = 0;
  return *this;
}

bool TDynamicBitset::test(std::int32_t pos) const {
  kArea.Check(pos >= 0, "pos>=0");
  const auto c = static_cast<std::uint32_t>(pos / kBits);
  if (c < LowerLimit) return LowerValue;
  if (c >= End()) return UpperValue;
  return ((Chunks[c - LowerLimit] >> (pos % kBits)) & 1) != 0;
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
  const bool invert = op == RunOp::Invert;
  const bool value = op == RunOp::Set;
  auto changeOuter = [&](bool& outer) {
    const bool changed = invert ? !outer : value;
    if (changed != outer) {
      outer = changed;
      CacheCount = 0;
    }
  };
  cnt = std::min(cnt, kMaxPosition - start);
  // The base of an empty window does not change the content, but the end
  // steps below measure from it: start from chunk 0, as a new bitset does.
  if (Size == 0 && (start == 0 || start + cnt == kMaxPosition)) LowerLimit = 0;

  if (start == 0) {
    const std::int64_t below = std::int64_t{LowerLimit} * kBits;
    if (cnt == below) return changeOuter(LowerValue);
    if (cnt > below) {
      changeOuter(LowerValue);
      start = below;
      cnt -= below;
    } else {
      GrowLower(static_cast<std::uint32_t>(cnt / kBits));
      changeOuter(LowerValue);
      start = cnt / kBits * kBits;
      cnt %= kBits;
      if (cnt == 0) return;
    }
  }
  if (start + cnt == kMaxPosition) {
    const std::int64_t top = std::int64_t{End()} * kBits;
    if (start == top) return changeOuter(UpperValue);
    if (start < top) {
      changeOuter(UpperValue);
      cnt = top - start;
    } else {
      const std::int64_t roundedUp = (start + kBits - 1) / kBits * kBits;
      GrowUpper(static_cast<std::uint32_t>(roundedUp / kBits) - LowerLimit);
      changeOuter(UpperValue);
      cnt = roundedUp - start;
      if (cnt == 0) return;
    }
  }

  std::int64_t first = start / kBits;
  const std::int64_t last = (start + cnt - 1) / kBits;
  if (first < LowerLimit) {
    if (!invert && value == LowerValue) {
      const std::int64_t skipped = std::int64_t{LowerLimit} * kBits - start;
      if (skipped >= cnt) return;
      start += skipped;
      cnt -= skipped;
      first = LowerLimit;
    } else {
      GrowLower(static_cast<std::uint32_t>(first));
    }
  }
  const auto newSize = static_cast<std::uint32_t>(last - LowerLimit + 1);
  if (first >= End()) {
    if (!invert && value == UpperValue) return;
    GrowUpper(newSize);
  } else if (last >= End()) {
    if (!invert && value == UpperValue)
      cnt = std::int64_t{End()} * kBits - start;
    else
      GrowUpper(newSize);
  }
  ApplyToStored(start, cnt, op);
}

void TDynamicBitset::ApplyToStored(std::int64_t start, std::int64_t cnt, RunOp op) {
  kArea.Check(start / kBits >= LowerLimit, "start>=LowerLimit");
  const std::int64_t base = std::int64_t{LowerLimit} * kBits;
  const std::int64_t last = start + cnt - 1;
  Chunk* head = Chunks + (start - base) / kBits;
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
  const Chunk headMask = BitsFrom(start % kBits);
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
  CacheCount = 0;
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

std::uint32_t TDynamicBitset::uncompressedsize() const {
  // Runs of 2 to 127 equal chunks take 5 bytes; the chunks between them go
  // in groups of at most 127, each group 1 byte plus 4 per chunk.
  constexpr std::uint32_t kLongestRun = 127;
  std::uint32_t total = 9;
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

}  // namespace zel
