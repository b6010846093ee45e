// SPDX-License-Identifier: MIT
// The allocation failure handler: the default, installation, the report.
#include "zelutils/allocation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "zelutils/checked_allocation.h"

namespace zel {
namespace {

[[noreturn]] void WriteToStandardErrorAndAbort(std::size_t requestedBytes) {
  std::fprintf(stderr, "zelutl16: out of memory (%zu bytes requested)\n", requestedBytes);
  std::fflush(stderr);
  std::abort();
}

// Never null: it starts with the default, and SetAllocationFailureHandler swaps null for the
// default, so the report calls it untested.
std::atomic<AllocationFailureHandler> installedHandler{&WriteToStandardErrorAndAbort};

}  // namespace

AllocationFailureHandler SetAllocationFailureHandler(AllocationFailureHandler handler) noexcept {
  return installedHandler.exchange(handler != nullptr ? handler : &WriteToStandardErrorAndAbort);
}

// Being noexcept, this turns an exception thrown by a handler into std::terminate.
void detail::ReportAllocationFailure(std::size_t requestedBytes) noexcept {
  installedHandler.load()(requestedBytes);
  std::abort();
}

void* detail::AllocateCleared(std::size_t count, std::size_t size) noexcept {
  // calloc may answer a request for zero bytes with null, which would pass for a failure; one byte
  // avoids that and keeps the division below from dividing by zero.
  if (count == 0 || size == 0) count = size = 1;
  void* storage = std::calloc(count, size);
  if (storage == nullptr) {
    const bool overflows = count > static_cast<std::size_t>(-1) / size;
    ReportAllocationFailure(overflows ? static_cast<std::size_t>(-1) : count * size);
  }
  return storage;
}

void* detail::Reallocate(void* storage, std::size_t count, std::size_t size) noexcept {
  // realloc sees only the product, which could wrap: with a 64-bit size_t, 2^61 elements of 8
  // bytes would become 0. The division tests this first, so size must not be 0.
  const bool overflows = count > static_cast<std::size_t>(-1) / size;
  void* resized = overflows ? nullptr : std::realloc(storage, count * size);
  if (resized == nullptr)
    ReportAllocationFailure(overflows ? static_cast<std::size_t>(-1) : count * size);
  return resized;
}

}  // namespace zel
