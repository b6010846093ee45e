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
//     zel::TDynamicBitset s;
//     s.set(1000, true).set(7, true);          // {7, 1000}
//     s.set(5000, zel::TDynamicBitset::MaxPosition, true);  // and 5000 upward
//     for (std::int32_t p = s.nextbitset(0); p != -1 && p < 6000; p = s.nextbitset(p + 1))
//       use(p);                                // 7, 1000, 5000, 5001, ...
//     zel::TDynamicBitset both = s & other;    // set algebra over all positions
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

#include <cstdint>
#include <memory>
#include <span>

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
}  // namespace detail

class TDynamicBitset {
 public:
  // Positions in a chunk.
  static constexpr int BitsPerChunk = 32;
  // The chunk with every bit set.
  static constexpr std::uint32_t ALL_ONES = 0xFFFFFFFF;
  // The largest position; as the end of a run it means "without limit".
  static constexpr std::int32_t MaxPosition = 2147483647;

  // The empty set.
  TDynamicBitset();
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
  TDynamicBitset& set(std::int32_t pos, bool value);
  // Position pos is inverted; the window grows from where it is to reach it.
  TDynamicBitset& flip(std::int32_t pos);
  // Every position of the run [start, start + cnt) reads value afterwards; a
  // run from 0 also sets the lower value, an unbounded one the upper value.
  // A length of 0 or less changes nothing.
  TDynamicBitset& set(std::int32_t start, std::int32_t cnt, bool value);
  // Every position of the run [start, start + cnt) is inverted, with the
  // outer values as for set. A length of 0 or less changes nothing.
  TDynamicBitset& flip(std::int32_t start, std::int32_t cnt);
  // Whether position pos is set.
  bool test(std::int32_t pos) const;
  // The number of set positions in the run [start, start + cnt), outer
  // regions included; position MaxPosition itself is never counted.
  std::int32_t count(std::int32_t start, std::int32_t cnt) const;
  // The bytes that the stored chunks take when packed as runs of equal
  // chunks: the size past which compression no longer pays. 9 without
  // stored chunks.
  std::uint32_t uncompressedsize() const;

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
  TDynamicBitset operator~() const;
  // Whether both hold the same value at every position, whatever their
  // windows.
  bool operator==(const TDynamicBitset& rhs) const;
  // Whether an outer value is 1 or a stored chunk is not 0.
  bool any() const;
  // The negation of any().
  bool none() const { return !any(); }
  // Whether both outer values are 1 and every stored chunk is ALL_ONES.
  bool full() const;

  // Search, selection and shifts -------------------------------------------

  // The smallest set position >= pos (a negative pos counts as 0), or -1.
  std::int32_t nextbitset(std::int32_t pos) const;
  // The largest set position <= pos, or -1 (also for a negative pos).
  std::int32_t prevbitset(std::int32_t pos) const;
  // The set position with the given index (0 for the smallest), or -1. A
  // request within 4 of one of the last three answers walks from there, so
  // get(0), get(1), get(2), ... costs one nextbitset per call.
  std::int32_t get(std::int32_t index) const;
  // Moves every position p to p + n; positions 0 to n - 1 read 0 afterwards
  // and the upper value stays. Nothing for n <= 0. A shift that would move
  // stored chunks past MaxPosition is a caller bug.
  TDynamicBitset& operator<<=(std::int32_t n);
  // Moves every position p >= n to p - n; positions below n vanish, the
  // region below the window keeps the lower value, and the top n positions
  // read the upper value. Nothing for n <= 0.
  TDynamicBitset& operator>>=(std::int32_t n);

  // Compressed state and stream forms ---------------------------------------
  //
  // The stream form begins with a marker byte. 0 introduces the uncompressed
  // form: the first chunk index, the number of chunks, the lower and the
  // upper value, each as a long of the stream, then the chunks, each as four
  // bytes, least significant first. Any other byte is the first byte of the
  // codec's compressed form (TDynsetCodec).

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
  // the window it claims.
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
  bool uppervalue() const { return UpperValue; }
  // The lower value.
  bool lowervalue() const { return LowerValue; }
  // The chunk index of the first stored chunk.
  std::uint32_t lowerlimit() const { return LowerLimit; }
  // The stored chunks, LowerLimit first.
  std::span<const std::uint32_t> chunks() const { return {Chunks, Size}; }
  // The chunks that the storage could hold without a new allocation.
  std::uint32_t capacity() const { return Capacity; }
  // Whether the content is parked in a codec.
  bool iscompressed() const { return Compressed; }

 private:
  friend class TDynsetCodec;

  // One remembered answer of get: the set position with index Index is Pos.
  struct TSelection {
    std::int32_t Index = 0;
    std::int32_t Pos = 0;
  };
  enum class RunOp { Clear, Set, Invert };
  enum class SetOp { And, Or, Xor, AndNot };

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

  void ApplyRun(std::int64_t start, std::int64_t cnt, RunOp op);
  void ApplyToStored(std::int64_t start, std::int64_t cnt, RunOp op);
  TDynamicBitset& Combine(const TDynamicBitset& rhs, SetOp op);
  std::int32_t FindNextSet(std::int64_t from) const;
  std::int32_t FindPrevSet(std::int64_t from) const;
  std::int32_t SelectByScan(std::int32_t index) const;

  std::uint32_t LowerFill() const { return LowerValue ? ALL_ONES : 0; }
  std::uint32_t UpperFill() const { return UpperValue ? ALL_ONES : 0; }
  std::uint32_t End() const { return LowerLimit + Size; }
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

// a AND b.
TDynamicBitset operator&(const TDynamicBitset& a, const TDynamicBitset& b);
// a OR b.
TDynamicBitset operator|(const TDynamicBitset& a, const TDynamicBitset& b);
// a XOR b.
TDynamicBitset operator^(const TDynamicBitset& a, const TDynamicBitset& b);
// A copy of b shifted by <<= n.
TDynamicBitset operator<<(const TDynamicBitset& b, std::int32_t n);
// A copy of b shifted by >>= n.
TDynamicBitset operator>>(const TDynamicBitset& b, std::int32_t n);

}  // namespace zel

#endif  // ZELUTILS_DYNBSET_H
