// SPDX-License-Identifier: MIT
// The shared Golomb decoding and coding tables: one atomic pointer per
// parameter and kind, filled on first use.
#include "zelutils/golomb_tables.h"

#include <array>
#include <atomic>

#include "zelutils/checked_allocation.h"

namespace zel::detail {
namespace {

// Runs of at least this many codewords are read by whole codewords.
constexpr std::uint32_t kFewestForCodewords = 1024;

// The ranges that a shared table serves: 1 to kRanges.
constexpr std::uint32_t kCodewordRanges = 2048;  // 2^(GolombCodewordTable::kBits - 1)
constexpr std::uint32_t kOffsetRanges = std::uint32_t{1} << GolombOffsetTable::kWidest;

// The parameters that the shared coding tables serve: 1 to kValueParameters
// for whole codewords, 1 to kOffsetParameters for the offsets' codewords.
constexpr std::uint32_t kValueParameters = 1024;
static_assert(GolombValueCodes::Serves(kValueParameters) &&
              !GolombValueCodes::Serves(kValueParameters + 1));
constexpr std::uint32_t kOffsetParameters = kOffsetRanges;

// slots[b - 1] holds the table of the range b once it is built, else null.
std::array<std::atomic<const GolombCodewordTable*>, kCodewordRanges> codewordTables{};
std::array<std::atomic<const GolombOffsetTable*>, kOffsetRanges> offsetTables{};
std::array<std::atomic<const GolombValueCodes*>, kValueParameters> valueCodes{};
std::array<std::atomic<const GolombOffsetCodes*>, kOffsetParameters> offsetCodes{};

// The room of one family of tables: the bytes of the tables published, or
// about to be, by all threads, and the most they may take.
struct SharedRoom {
  std::atomic<std::size_t> bytes{0};
  const std::size_t limit;
};

SharedRoom decodingRoom{{0}, kSharedTableBytes};
SharedRoom codingRoom{{0}, kSharedCodeBytes};

// The bytes of the entries of a table of the range b.
std::size_t EntryBytes(const GolombCodewordTable*, const MinimalBinaryRange&) {
  return GolombCodewordTable::EntryBytes();
}
std::size_t EntryBytes(const GolombOffsetTable*, const MinimalBinaryRange& b) {
  return sizeof(std::uint16_t) << b.width;
}
std::size_t EntryBytes(const GolombValueCodes*, const MinimalBinaryRange& b) {
  return sizeof(std::uint32_t) * (std::size_t{GolombValueCodes::Buckets(b.range)} * b.range + 1);
}
std::size_t EntryBytes(const GolombOffsetCodes*, const MinimalBinaryRange& b) {
  return sizeof(std::uint32_t) * b.range;
}

// The table of b in slot, built and published first when there is none yet,
// count codewords justify it and there is room; else null.
template <typename Table>
const Table* SharedTable(std::atomic<const Table*>& slot, const MinimalBinaryRange& b,
                         std::size_t count, SharedRoom& room) {
  const Table* table = slot.load(std::memory_order_acquire);
  if (table != nullptr) return table;
  const std::size_t bytes = EntryBytes(table, b);
  // A table kept for good is worth its room when each of its cache lines
  // serves about one codeword at least.
  if (count < bytes / 64) return nullptr;
  if (room.bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > room.limit) {
    room.bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
  }
  std::unique_ptr<Table> built = MakeUnique<Table>(b);
  const Table* published = nullptr;
  if (slot.compare_exchange_strong(published, built.get(), std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return built.release();  // kept until the process ends
  room.bytes.fetch_sub(bytes, std::memory_order_relaxed);
  return published;
}

}  // namespace

GolombDecodingTable::GolombDecodingTable(const MinimalBinaryRange& b, std::uint32_t count) {
  if (count >= kFewestForCodewords && GolombCodewordTable::Serves(b)) {
    codewords = SharedTable(codewordTables[b.range - 1], b, count, decodingRoom);
    if (codewords == nullptr) {
      ownCodewords_ = MakeUnique<GolombCodewordTable>(b);
      codewords = ownCodewords_.get();
    }
    return;
  }
  if (!GolombOffsetTable::Serves(b)) return;
  offsets = SharedTable(offsetTables[b.range - 1], b, count, decodingRoom);
  // A table of its own pays when the codewords are many beside its size.
  if (offsets == nullptr && count >= (std::uint32_t{1} << b.width) / 8) {
    ownOffsets_ = MakeUnique<GolombOffsetTable>(b);
    offsets = ownOffsets_.get();
  }
}

GolombEncoding::GolombEncoding(std::uint32_t b, std::size_t count) : codes(b) {
  const MinimalBinaryRange& range = codes.parameter.range;
  if (GolombValueCodes::Serves(b)) {
    codes.values = SharedTable(valueCodes[b - 1], range, count, codingRoom);
    // A table of its own pays when the codewords are many beside its size.
    if (codes.values == nullptr && count >= std::size_t{b} * GolombValueCodes::Buckets(b) / 4) {
      ownValues_ = MakeUnique<GolombValueCodes>(range);
      codes.values = ownValues_.get();
    }
    if (codes.values != nullptr) return;
  }
  if (!GolombOffsetCodes::Serves(range)) return;
  codes.offsets = SharedTable(offsetCodes[b - 1], range, count, codingRoom);
  if (codes.offsets == nullptr && count >= b / 8) {
    ownOffsets_ = MakeUnique<GolombOffsetCodes>(range);
    codes.offsets = ownOffsets_.get();
  }
}

}  // namespace zel::detail
