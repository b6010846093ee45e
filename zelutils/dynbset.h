// SPDX-License-Identifier: MIT
// A dynamic bitset: a set of positions over the whole range 0 to 2147483647.
//
// Only a window of positions is stored, as an array of 32-bit chunks; every
// position below the window reads one common value (the lower value) and
// every position above it another (the upper value). A set can therefore be
// finite, hold all but finitely many positions, hold everything from some
// position upward, or the complement of that, and it pays only for the
// region in which its bits vary.
//
// Representation. Position p lies in chunk p / 32, at bit p % 32 (bit 0 is
// the least significant). Chunks LowerLimit to LowerLimit + Size - 1 are
// stored; positions below LowerLimit * 32 read LowerValue, positions from
// (LowerLimit + Size) * 32 upward read UpperValue. The window grows on demand
// in whole chunks and to the size that a change needs; it shrinks only
// through Normalize or when the whole content is replaced. The storage
// behind the window may keep spare room on either side, so that building a
// set one position at a time, upward or downward, costs amortized constant
// time per position; Normalize, set(), reset() and assignment release it.
//
//     zel::TDynamicBitset s{7, 1000};          // {7, 1000}
//     s.set(40);                               // {7, 40, 1000}
//     for (std::int32_t p : s) use(p);         // 7, 40, 1000
//     s.set(5000, zel::TDynamicBitset::MaxPosition, true);  // and 5000 upward
//     for (std::int32_t p = s.nextbitset(0); p != -1 && p < 6000; p = s.nextbitset(p + 1))
//       use(p);                                // 7, 40, 1000, 5000, 5001, ...
//     zel::TDynamicBitset both = s & other;    // set algebra over all positions
//     if (s.intersects(other)) ...             // the same question, without the set
//
// Runs. A run is given by its first position start and its length cnt. A
// length that would pass MaxPosition is cut down so that the run ends there,
// and a run that ends at MaxPosition reaches upward without limit: it covers
// everything from start, the upper value included. A run from 0 changes the
// lower value as well.
//
// Failures. Positions, run starts and lengths below 0, and changes that
// would move the window past the position range, are caller bugs: they go to
// the assertion report (zelutils/assertion.h) under "zelutils\dynbset", and
// the bitset is left as it was.
//
// Compressed state. A bitset can park its content in a TDynsetCodec; while it
// does, every reading operation sees the empty set. Operations that change a
// compressed bitset are caller bugs (the bitset is restored with uncompress
// first), except set(), reset(), assignment and loading, which replace the
// content and discard the compressed form.
//
// Selection. get(i) keeps the last three answers in a small cache inside the
// object, so a bitset must not be read by two threads at once.
#ifndef ZELUTILS_DYNBSET_H
#define ZELUTILS_DYNBSET_H

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <ranges>
#include <span>
#include <type_traits>

#include "zelutils/export.h"

namespace rw {
class RWvistream;
class RWvostream;
}  // namespace rw

namespace zel {

class TDynsetCodec;

namespace detail {
// Releases a bitset's storage of chunks.
struct FreeChunks {
  void operator()(std::uint32_t* chunks) const noexcept;
};
// The bit operations of the set algebra.
enum class SetOp { And, Or, Xor, AndNot };
// The key to AppendClearChunks: only the library's reader of stored forms
// can make one.
class StoredFormAccess;
}  // namespace detail

// Any input range of integers, such as positions to add to a bitset.
template <typename R>
concept IntegerRange = std::ranges::input_range<R> && std::integral<std::ranges::range_value_t<R>>;

class ZELUTL16_API TDynamicBitset {
 public:
  // Positions in a chunk.
  static constexpr int BitsPerChunk = 32;
  // The chunk with every bit set.
  static constexpr std::uint32_t ALL_ONES = 0xFFFFFFFF;
  // The largest position; as the end of a run it means "without limit".
  static constexpr std::int32_t MaxPosition = 2147483647;

  template <bool Ascending>
  class TPositionIterator;
  // Walks the set positions in increasing order.
  using const_iterator = TPositionIterator<true>;
  // Walks the set positions in decreasing order.
  using const_reverse_iterator = TPositionIterator<false>;

  // The empty set.
  TDynamicBitset();
  // The set of the given positions, in any order; repeats do not matter.
  TDynamicBitset(std::initializer_list<std::int32_t> positions);
  // The set of the positions of a range of integers, in any order, read
  // once. A position outside 0 to MaxPosition is a caller bug.
  template <IntegerRange R>
  requires(!std::same_as<std::remove_cvref_t<R>, TDynamicBitset>) explicit TDynamicBitset(
      R&& positions)
      : TDynamicBitset() {
    AddEach(positions, TOrder::Any);
  }
  // A deep copy: the window, the outer values, and a codec of its own while
  // compressed. The selection cache starts empty.
  TDynamicBitset(const TDynamicBitset& rhs);
  // Takes over rhs's storage; rhs is left as the empty set.
  TDynamicBitset(TDynamicBitset&& rhs) noexcept;
  ~TDynamicBitset();
  // A deep copy of rhs with storage of exactly its window; nothing when rhs
  // is this object.
  TDynamicBitset& operator=(const TDynamicBitset& rhs);
  // Takes over rhs's storage; rhs is left as the empty set.
  TDynamicBitset& operator=(TDynamicBitset&& rhs) noexcept;

  // Whole-set operations ----------------------------------------------------

  // Every position set; releases the window (and any compressed form).
  TDynamicBitset& set();
  // Every position clear; releases the window (and any compressed form).
  TDynamicBitset& reset();
  // Every position inverted, the outer values included; the window stays.
  TDynamicBitset& flip();
  // Drops stored chunks that the outer values already describe and releases
  // spare storage; the content does not change. A bitset whose outer values
  // differ keeps at least one chunk. Does nothing while compressed.
  void Normalize();

  // Single positions and runs ----------------------------------------------

  // Position pos reads value afterwards. Setting a position to the value it
  // already has through an outer value stores nothing; on a bitset without
  // stored chunks the window is placed at the chunk being written.
  TDynamicBitset& set(std::int32_t pos, bool value = true) {
    // A position in the window, or in the chunk just past it while the
    // storage has room for that chunk, is set here, so that a set built in
    // increasing order costs no call per position; everything else (and
    // every caller bug) goes to SetWithGrowth.
    if (pos >= 0) {
      const std::uint32_t i = static_cast<std::uint32_t>(pos) / BitsPerChunk - LowerLimit;
      const bool inWindow = i < Size;
      if (inWindow || (i == Size && Size > 0 && SpareAbove() > 0 && value != UpperValue)) {
        if (!inWindow) Chunks[Size++] = UpperFill();
        const std::uint32_t bit = std::uint32_t{1} << (pos % BitsPerChunk);
        Chunks[i] = value ? Chunks[i] | bit : Chunks[i] & ~bit;
        ForgetSelections();
        return *this;
      }
    }
    return SetWithGrowth(pos, value);
  }
  // Position pos is inverted; the window grows from where it is to reach it.
  TDynamicBitset& flip(std::int32_t pos);
  // Every position of the run [start, start + cnt) reads value afterwards; a
  // run from 0 also sets the lower value, an unbounded one the upper value.
  // A length of 0 or less changes nothing.
  TDynamicBitset& set(std::int32_t start, std::int32_t cnt, bool value);
  // Every position of the run [start, start + cnt) is inverted, with the
  // outer values as for set. A length of 0 or less changes nothing.
  TDynamicBitset& flip(std::int32_t start, std::int32_t cnt);
  // Sets every position of a range of integers in increasing order (equal
  // neighbours allowed), in one pass over the range and with the window
  // grown once per few hundred positions. A position outside 0 to
  // MaxPosition, or one below its predecessor, is a caller bug; the
  // positions before it may have been added.
  template <IntegerRange R>
  TDynamicBitset& add_sorted(R&& positions) {
    AddEach(positions, TOrder::Ascending);
    return *this;
  }
  // Whether position pos is set.
  [[nodiscard]] bool test(std::int32_t pos) const;
  // Whether position pos is set: test(pos).
  [[nodiscard]] bool contains(std::int32_t pos) const { return test(pos); }
  // The number of set positions in the run [start, start + cnt), outer
  // regions included; position MaxPosition itself is never counted, since a
  // run is cut where it would pass it.
  [[nodiscard]] std::int32_t count(std::int32_t start, std::int32_t cnt) const;
  // The number of set positions of the whole set, 0 to 2^31: unlike
  // count(0, MaxPosition), position MaxPosition counts too. (The stored
  // form, which counts the set bits of the window, counts it as well.)
  [[nodiscard]] std::int64_t count() const noexcept;
  // The bytes that the stored chunks take when packed as runs of equal
  // chunks: the size past which compression no longer pays. 9 without
  // stored chunks.
  [[nodiscard]] std::uint32_t uncompressedsize() const noexcept;

  // Set algebra over all positions ---------------------------------------
  //
  // The result's window covers both windows and the gap between them; the
  // outer values combine like single bits. rhs must not be compressed.

  // This becomes this AND rhs.
  TDynamicBitset& operator&=(const TDynamicBitset& rhs);
  // This becomes this OR rhs.
  TDynamicBitset& operator|=(const TDynamicBitset& rhs);
  // This becomes this XOR rhs.
  TDynamicBitset& operator^=(const TDynamicBitset& rhs);
  // This becomes this AND NOT rhs.
  TDynamicBitset& andnot(const TDynamicBitset& rhs);
  // A new bitset, the complement of this one.
  [[nodiscard]] TDynamicBitset operator~() const;

  // Predicates over all positions ------------------------------------------
  //
  // These compare the values at every position, whatever the two windows,
  // and build no temporary set. They read the chunks of both windows side
  // by side, 512 bytes of each between two tests, and stop at the first
  // test that finds the deciding chunk, so that an answer near the start
  // costs a few nanoseconds and a whole pass runs at the speed at which the
  // two windows can be read. An outer value counts only where it describes a
  // position: not the lower value of a window from position 0, nor the
  // upper value of a window that reaches MaxPosition. A compressed bitset
  // reads as the empty set.

  // Whether both hold the same value at every position.
  [[nodiscard]] bool operator==(const TDynamicBitset& rhs) const noexcept;
  // Whether some position is set.
  [[nodiscard]] bool any() const noexcept;
  // Whether no position is set.
  [[nodiscard]] bool none() const noexcept { return !any(); }
  // Whether every position is set.
  [[nodiscard]] bool full() const noexcept;
  // Whether some position is set in both: (*this & rhs).any().
  [[nodiscard]] bool intersects(const TDynamicBitset& rhs) const noexcept;
  // Whether every position set here is set in rhs.
  [[nodiscard]] bool is_subset_of(const TDynamicBitset& rhs) const noexcept;
  // Whether this is a subset of rhs and differs from it.
  [[nodiscard]] bool is_proper_subset_of(const TDynamicBitset& rhs) const noexcept;

  // Search, selection and shifts -------------------------------------------

  // The smallest set position >= pos (a negative pos counts as 0), or -1.
  [[nodiscard]] std::int32_t nextbitset(std::int32_t pos) const noexcept {
    // Inside the window, short of its last chunk: the stored word that
    // holds pos (its chunk and the next one) is read here, and only a miss
    // goes on to the chunks after it. Everything else goes to the full
    // search.
    if (pos >= 0) {
      const std::uint32_t i = static_cast<std::uint32_t>(pos) / BitsPerChunk - LowerLimit;
      if (i < Size && i + 1 < Size) {
        const std::uint64_t word = WordAt(Chunks + i) >> (pos % BitsPerChunk);
        if (word != 0) return pos + std::countr_zero(word);
        return FindNextSetFrom(i + 2);
      }
    }
    return FindNextSet(pos);
  }
  // The largest set position <= pos, or -1 (also for a negative pos).
  [[nodiscard]] std::int32_t prevbitset(std::int32_t pos) const noexcept {
    // A hit in the stored word that holds pos (its chunk and the one below)
    // is answered here; everything else by the full search.
    if (pos >= 0) {
      const std::uint32_t i = static_cast<std::uint32_t>(pos) / BitsPerChunk - LowerLimit;
      if (i < Size) {
        const std::uint64_t word = (i > 0 ? WordAt(Chunks + i - 1) : std::uint64_t{Chunks[i]} << 32)
                                   << (BitsPerChunk - 1 - pos % BitsPerChunk);
        if (word != 0) return pos - std::countl_zero(word);
      }
    }
    return FindPrevSet(pos);
  }
  // The set position with the given index (0 for the smallest), or -1. A
  // request within 4 of one of the last three answers walks from there, so
  // get(0), get(1), get(2), ... costs one nextbitset per call.
  [[nodiscard]] std::int32_t get(std::int32_t index) const;
  // Moves every position p to p + n; positions 0 to n - 1 read 0 afterwards
  // and the upper value stays. Nothing for n <= 0. A shift that would move
  // stored chunks past MaxPosition is a caller bug.
  TDynamicBitset& operator<<=(std::int32_t n);
  // Moves every position p >= n to p - n; positions below n vanish, the
  // region below the window keeps the lower value, and the top n positions
  // read the upper value. Nothing for n <= 0.
  TDynamicBitset& operator>>=(std::int32_t n);

  // Iteration ---------------------------------------------------------------
  //
  //     for (std::int32_t p : s) use(p);   // every set position, ascending
  //
  // The walk reads the window 64 bits at a time with the processor's
  // count-zeros instructions: it notes which words of the next 4096
  // positions hold set bits, passing over empty stretches many words per
  // step, and then steps from bit to bit and from word to word inside the
  // iterator, which is 64 bytes; it does not use the selection cache. The
  // walk lists every set position, the
  // outer regions included: a set whose upper value is 1 lists every
  // position up to MaxPosition, a walk of up to 2^31 steps. Any change to
  // the bitset invalidates its iterators; a compressed bitset reads as the
  // empty set.

  // The smallest set position, or end().
  [[nodiscard]] const_iterator begin() const noexcept;
  // Past the largest set position.
  [[nodiscard]] const_iterator end() const noexcept;
  // The largest set position, or rend(); the walk goes downward.
  [[nodiscard]] const_reverse_iterator rbegin() const noexcept;
  // Past the smallest set position, downward.
  [[nodiscard]] const_reverse_iterator rend() const noexcept;

  // Compressed state and stream forms ---------------------------------------
  //
  // The stream form begins with a marker byte. 0 introduces the uncompressed
  // form: the first chunk index, the number of chunks, the lower and the
  // upper value, each as a long of the stream, then the chunks, each as four
  // bytes, least significant first. Any other byte is the first byte of the
  // codec's compressed form (TDynsetCodec), which holds the positions of the
  // set bits of the window, position MaxPosition included.

  // Parks the content in a codec of its own when compression pays, leaving
  // the bitset reading as empty; nothing when already compressed or when the
  // compressed form would not be smaller than uncompressedsize().
  void compress();
  // Restores the content parked by compress; nothing when not compressed.
  void uncompress();
  // Replaces the content with a form read from s, either form, and leaves
  // the bitset uncompressed. Input that cannot be a form (a window beyond
  // the position range, outer values other than 0 and 1, a damaged
  // compressed form, a stream that ends early) sets the fail bit of s and
  // leaves the bitset empty; a short input is never trusted for the size of
  // the window it claims. The library's own binary streams are read straight
  // from their buffer, any other stream a byte per call, with the same
  // result (TDynsetCodec::LoadFrom). To walk the positions of a stored set
  // without building it, see TStoredPositions (zelutils/stored_positions.h).
  rw::RWvistream& load(rw::RWvistream& s);
  // The same for a caller that knows its sets hold only positions below
  // positionLimit (>= 0): a form whose window reaches past the chunk that
  // holds position positionLimit - 1 is damage, like any other (fail bit,
  // empty bitset). The window is checked as soon as the form's header is
  // read, before anything is allocated or decoded, so that no stored form,
  // however large the window it claims, costs more than positionLimit allows.
  rw::RWvistream& load(rw::RWvistream& s, std::int32_t positionLimit);
  // Writes the compressed form of a compressed bitset, otherwise the
  // uncompressed form.
  rw::RWvostream& save(rw::RWvostream& s) const;
  // Writes the compressed form when compression pays, otherwise the
  // uncompressed form; the bitset does not change.
  rw::RWvostream& savecompressed(rw::RWvostream& s) const;

  // Representation ----------------------------------------------------------

  // Sets the upper value, the value of every position above the window.
  void uppervalue(bool value);
  // Sets the lower value, the value of every position below the window.
  void lowervalue(bool value);
  // Moves the window, chunks unchanged, to begin at chunk pos / 32.
  //
  // These three rebuild a bitset field by field and may leave it without
  // stored chunks but with different outer values; every operation still
  // reads and changes such a bitset correctly.
  void lowerbits(std::int32_t pos);
  // The upper value.
  [[nodiscard]] bool uppervalue() const noexcept { return UpperValue; }
  // The lower value.
  [[nodiscard]] bool lowervalue() const noexcept { return LowerValue; }
  // The chunk index of the first stored chunk.
  [[nodiscard]] std::uint32_t lowerlimit() const noexcept { return LowerLimit; }
  // The stored chunks, LowerLimit first.
  [[nodiscard]] std::span<const std::uint32_t> chunks() const noexcept { return {Chunks, Size}; }
  // The chunks that the storage could hold without a new allocation.
  [[nodiscard]] std::uint32_t capacity() const noexcept { return Capacity; }
  // Whether the content is parked in a codec.
  [[nodiscard]] bool iscompressed() const noexcept { return Compressed; }
  // For the library's reader of stored forms, which rebuilds a bitset in
  // place: extends the window upward by count chunks of 0 from chunk
  // firstChunk and returns them. firstChunk must be the end of the window,
  // or any chunk index up to 2^26 - count when there are no stored chunks
  // (the window then begins there, even for count 0). The upper value must
  // be 0 (as it is after reset()).
  std::span<std::uint32_t> AppendClearChunks(const detail::StoredFormAccess& key,
                                             std::uint32_t firstChunk, std::uint32_t count);

 private:
  // One remembered answer of get: the set position with index Index is Pos.
  struct TSelection {
    std::int32_t Index = 0;
    std::int32_t Pos = 0;
  };
  // A run of positions [first, end). As given, a run that ends at
  // MaxPosition reaches upward without limit; the part of it that remains
  // for the stored chunks may end at 2^31, just past MaxPosition.
  struct TRun {
    std::int64_t first = 0;
    std::int64_t end = 0;
    bool empty() const { return first >= end; }
  };
  enum class RunOp { Clear, Set, Invert };
  enum class TOrder { Any, Ascending };

  // Window building blocks.
  void Destroy();
  void CopyFrom(const TDynamicBitset& rhs);
  // Extends the window upward to newSize chunks (newSize > Size), with
  // chunks of the upper value.
  void GrowUpper(std::uint32_t newSize);
  // Extends the window downward to begin at chunk newLowerLimit (below
  // LowerLimit), with chunks of the lower value; without stored chunks it
  // only moves LowerLimit.
  void GrowLower(std::uint32_t newLowerLimit);
  // Makes room for `below` more chunks under the window and `above` more
  // over it, reallocating with geometric spare room in the short direction.
  void Reserve(std::uint32_t below, std::uint32_t above);
  // Keeps only the chunks [first, first + count) of the window, in storage
  // of exactly that size.
  void KeepOnly(std::uint32_t first, std::uint32_t count);
  // The common preamble of every change: rejects a compressed bitset and
  // gives a bitset without chunks but with different outer values one chunk
  // at its boundary.
  void PrepareToChange();
  // Every position reads value, without stored chunks.
  TDynamicBitset& MakeUniform(bool value);
  // The whole of set(pos, value): the precondition, the growth of the
  // window in either direction, a compressed bitset.
  TDynamicBitset& SetWithGrowth(std::int32_t pos, bool value);
  // Forgets the answers of get; every change of the content calls it.
  void ForgetSelections() const noexcept { CacheCount = 0; }

  // The steps of a run operation: cut at MaxPosition, the lower region, the
  // upper region, the window, the stored chunks.
  void ApplyRun(std::int64_t start, std::int64_t cnt, RunOp op);
  TRun ApplyToLowerRegion(const TRun& run, RunOp op);
  TRun ApplyToUpperRegion(const TRun& run, RunOp op);
  TRun CoverByWindow(const TRun& run, RunOp op);
  void ApplyToStored(const TRun& run, RunOp op);
  void ApplyToOuterValue(bool& outer, RunOp op);
  static bool Keeps(RunOp op, bool value);

  TDynamicBitset& Combine(const TDynamicBitset& rhs, detail::SetOp op);

  // Adds the positions of a range a batch at a time.
  template <typename R>
  void AddEach(R&& positions, TOrder order) {
    constexpr std::size_t kBatch = 256;
    std::int64_t batch[kBatch];
    std::size_t n = 0;
    std::int64_t previous = 0;
    for (auto&& p : positions) {
      batch[n++] = static_cast<std::int64_t>(p);
      if (n == kBatch) {
        AddBatch({batch, n}, order, previous);
        n = 0;
      }
    }
    if (n > 0) AddBatch({batch, n}, order, previous);
  }
  // Sets the given positions, growing the window once to cover those that
  // an outer value does not already hold. previous is the last position of
  // the batch before, for the order check.
  void AddBatch(std::span<const std::int64_t> positions, TOrder order, std::int64_t& previous);

  // The full searches behind nextbitset and prevbitset.
  std::int32_t FindNextSet(std::int32_t pos) const noexcept;
  // The smallest set position from the first one of stored chunk i (any
  // i >= 0), or -1.
  std::int32_t FindNextSetFrom(std::uint32_t i) const noexcept;
  std::int32_t FindPrevSet(std::int32_t pos) const noexcept;
  std::int32_t SelectByScan(std::int32_t index) const;

  // Chunks c[0] and c[1] as one word, c[0] in the low half.
  static std::uint64_t WordAt(const std::uint32_t* c) noexcept {
    std::uint64_t word;
    std::memcpy(&word, c, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = word << 32 | word >> 32;
    return word;
  }

  // Where a walk over the set positions stands. The walk takes the window
  // a group of up to 64 words at a time (word k of the window holds chunks
  // 2k and 2k + 1, the lower in its low half) and notes which words of the
  // group hold set bits; it then steps through those words and their bits
  // without going back to the bitset. An outer region, or the odd last
  // chunk of the window, is a group of one word.
  struct TWalk {
    // The current position; -1 past the end.
    std::int64_t pos = -1;
    // The current word's set bits still to walk, the current one included,
    // and the position of its bit 0.
    std::uint64_t bits = 0;
    std::int64_t base = 0;
    // The group's words still to walk (bit k for word k), its first chunk,
    // and the position of its bit 0.
    std::uint64_t pending = 0;
    const std::uint32_t* group = nullptr;
    std::int64_t groupBase = 0;
    // Where the next group begins: upward the first position after this
    // group, downward the last one below it.
    std::int64_t resume = 0;

    // Stands at the first position, in the walk's direction, of the word
    // whose bit 0 is position wordBase (word is not 0), with no more words
    // in the group; the next group begins at next.
    void EnterWord(std::uint64_t word, std::int64_t wordBase, std::int64_t next,
                   bool ascending) noexcept;
  };
  // The walk at the first set position of the next group that holds one,
  // upward or downward from position resume (a walk's resume), or past the
  // end.
  TWalk NextGroup(std::int64_t resume) const noexcept;
  TWalk PreviousGroup(std::int64_t resume) const noexcept;

  std::uint32_t LowerFill() const noexcept { return LowerValue ? ALL_ONES : 0; }
  std::uint32_t UpperFill() const noexcept { return UpperValue ? ALL_ONES : 0; }
  std::uint32_t End() const noexcept { return LowerLimit + Size; }
  std::uint32_t SpareBelow() const { return static_cast<std::uint32_t>(Chunks - Storage.get()); }
  std::uint32_t SpareAbove() const { return Capacity - SpareBelow() - Size; }

  // Invariants: Codec is set exactly when Compressed, and a compressed bitset
  // holds the empty content (no chunks, LowerLimit 0, both values 0). Without
  // stored chunks both outer values are equal, unless the representation
  // setters made it otherwise. LowerLimit + Size <= 2^26, the chunk after the
  // one that holds MaxPosition. Every change empties the selection cache.
  bool Compressed = false;
  std::uint32_t Size = 0;           // stored chunks
  std::uint32_t LowerLimit = 0;     // chunk index of Chunks[0]
  bool UpperValue = false;          // positions >= End() * 32
  bool LowerValue = false;          // positions < LowerLimit * 32
  std::uint32_t* Chunks = nullptr;  // the window, inside Storage
  std::unique_ptr<TDynsetCodec> Codec;
  mutable std::uint32_t CacheCount = 0;  // valid entries of Cache, 0 to 3
  mutable TSelection Cache[3];
  // Gives a bitset without stored chunks a window of size clear chunks, in
  // storage of exactly that size. Memory that the system clears on demand
  // is not touched, so a large window costs only the chunks later written.
  void AllocateClearedWindow(std::uint32_t size);

  // Storage holds Capacity chunks: SpareBelow() unused ones, the window, and
  // SpareAbove() unused ones.
  std::unique_ptr<std::uint32_t[], detail::FreeChunks> Storage;
  std::uint32_t Capacity = 0;
};

// A walk over the set positions of a bitset, upward (Ascending) or
// downward: a forward iterator whose value is the position. It holds the
// word it stands in and which words of its group follow, so that a step
// costs a few instructions and calls into the bitset only once per group.
template <bool Ascending>
class TDynamicBitset::TPositionIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = std::int32_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::int32_t;
  using pointer = void;

  // Past the end.
  TPositionIterator() = default;

  // The current position.
  [[nodiscard]] std::int32_t operator*() const noexcept {
    return static_cast<std::int32_t>(walk_.pos);
  }
  // The next set position (in the walk's direction), or past the end.
  TPositionIterator& operator++() noexcept {
    const std::uint64_t rest = WithoutFirst(walk_.bits, walk_.pos - walk_.base);
    if (rest != 0) {
      walk_.bits = rest;
      StandAtFirstBit();
      return *this;
    }
    if (walk_.pending == 0) [[unlikely]] {
      walk_ = Ascending ? set_->NextGroup(walk_.resume) : set_->PreviousGroup(walk_.resume);
      return *this;
    }
    const std::uint64_t k = FirstBit(walk_.pending);
    walk_.pending = WithoutFirst(walk_.pending, static_cast<std::int64_t>(k));
    walk_.bits = WordAt(walk_.group + 2 * k);
    walk_.base = walk_.groupBase + static_cast<std::int64_t>(64 * k);
    StandAtFirstBit();
    return *this;
  }
  TPositionIterator operator++(int) noexcept {
    TPositionIterator before = *this;
    ++*this;
    return before;
  }
  // Whether both stand at the same position; iterators of one bitset only.
  friend bool operator==(const TPositionIterator& a, const TPositionIterator& b) noexcept {
    return a.walk_.pos == b.walk_.pos;
  }

 private:
  friend class TDynamicBitset;
  TPositionIterator(const TDynamicBitset& set, std::int64_t from) noexcept
      : set_(&set), walk_(Ascending ? set.NextGroup(from) : set.PreviousGroup(from)) {}

  // Stands at the first of the current word's bits. A word's base is never
  // negative; saying so lets the compiler see that the position is not the
  // end's -1, so that a loop over the positions tests for the end only
  // where a group ends.
  void StandAtFirstBit() noexcept {
    if (walk_.base < 0) Unreachable();
    walk_.pos = walk_.base + static_cast<std::int64_t>(FirstBit(walk_.bits));
  }
  static void Unreachable() noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_unreachable();
#elif defined(_MSC_VER)
    __assume(false);
#endif
  }
  // The bit number of the first set bit of word in the walk's direction:
  // the lowest upward, the highest downward. word is not 0.
  static std::uint64_t FirstBit(std::uint64_t word) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    // Without the answer for 0 that std::countr_zero gives, which costs a
    // test where the processor has no count-zeros instruction.
    if constexpr (Ascending) return static_cast<std::uint64_t>(__builtin_ctzll(word));
    return static_cast<std::uint64_t>(63 ^ __builtin_clzll(word));
#else
    if constexpr (Ascending) return static_cast<std::uint64_t>(std::countr_zero(word));
    return static_cast<std::uint64_t>(63 - std::countl_zero(word));
#endif
  }
  // word without its first set bit, bit number first.
  static std::uint64_t WithoutFirst(std::uint64_t word, std::int64_t first) noexcept {
    if constexpr (Ascending) return word & (word - 1);
    return word & ~(std::uint64_t{1} << first);
  }

  const TDynamicBitset* set_ = nullptr;
  TWalk walk_;
};

inline TDynamicBitset::const_iterator TDynamicBitset::begin() const noexcept {
  return const_iterator(*this, 0);
}
inline TDynamicBitset::const_iterator TDynamicBitset::end() const noexcept { return {}; }
inline TDynamicBitset::const_reverse_iterator TDynamicBitset::rbegin() const noexcept {
  return const_reverse_iterator(*this, MaxPosition);
}
inline TDynamicBitset::const_reverse_iterator TDynamicBitset::rend() const noexcept { return {}; }

// a AND b.
[[nodiscard]] ZELUTL16_API TDynamicBitset operator&(const TDynamicBitset& a,
                                                    const TDynamicBitset& b);
// a OR b.
[[nodiscard]] ZELUTL16_API TDynamicBitset operator|(const TDynamicBitset& a,
                                                    const TDynamicBitset& b);
// a XOR b.
[[nodiscard]] ZELUTL16_API TDynamicBitset operator^(const TDynamicBitset& a,
                                                    const TDynamicBitset& b);
// A copy of b shifted by <<= n.
[[nodiscard]] ZELUTL16_API TDynamicBitset operator<<(const TDynamicBitset& b, std::int32_t n);
// A copy of b shifted by >>= n.
[[nodiscard]] ZELUTL16_API TDynamicBitset operator>>(const TDynamicBitset& b, std::int32_t n);

// Writes the set positions in braces, runs of three or more as first-last,
// and a run that reaches MaxPosition as first-: {3, 5, 10-20, 100-}.
ZELUTL16_API std::ostream& operator<<(std::ostream& out, const TDynamicBitset& set);

}  // namespace zel

// Equal sets hash equal, whatever their windows.
template <>
struct std::hash<zel::TDynamicBitset> {
  [[nodiscard]] ZELUTL16_API std::size_t operator()(const zel::TDynamicBitset& set) const noexcept;
};

#endif  // ZELUTILS_DYNBSET_H
