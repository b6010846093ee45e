// SPDX-License-Identifier: MIT
// The library's allocations: each one either succeeds or ends in the
// allocation failure handler (zelutils/allocation.h), so that no
// std::bad_alloc ever leaves the library and no caller sees a null pointer.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_CHECKED_ALLOCATION_H
#define ZELUTILS_CHECKED_ALLOCATION_H

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace zel::detail {

// Hands requestedBytes to the installed handler; aborts if it returns.
[[noreturn]] void ReportAllocationFailure(std::size_t requestedBytes) noexcept;

// Storage of count elements of size bytes each, all bytes zero, to be
// released with std::free; never null (a request of zero bytes gets a
// small block).
void* AllocateCleared(std::size_t count, std::size_t size) noexcept;

// storage (from AllocateCleared or Reallocate, or null) resized to count
// elements of size bytes each, as std::realloc does: the bytes it held stay,
// any added ones are left undefined, and the block may move. Never null;
// count and size must not be 0.
void* Reallocate(void* storage, std::size_t count, std::size_t size) noexcept;

// One object, built with new from args.
template <class T, class... Args>
std::unique_ptr<T> MakeUnique(Args&&... args) noexcept {
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr) ReportAllocationFailure(sizeof(T));
  return std::unique_ptr<T>(object);
}

// An array of count elements, left uninitialised (as
// std::make_unique_for_overwrite would).
template <class T>
std::unique_ptr<T[]> MakeUniqueArrayForOverwrite(std::size_t count) noexcept {
  T* elements = new (std::nothrow) T[count];
  if (elements == nullptr) ReportAllocationFailure(count * sizeof(T));
  return std::unique_ptr<T[]>(elements);
}

// The allocator of the library's standard containers.
template <class T>
struct CheckedAllocator {
  using value_type = T;

  CheckedAllocator() noexcept = default;
  template <class U>
  CheckedAllocator(const CheckedAllocator<U>&) noexcept {}  // NOLINT: rebinding converts

  T* allocate(std::size_t count) noexcept {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
      ReportAllocationFailure(std::numeric_limits<std::size_t>::max());
    void* storage = ::operator new(count * sizeof(T), std::nothrow);
    if (storage == nullptr) ReportAllocationFailure(count * sizeof(T));
    return static_cast<T*>(storage);
  }
  void deallocate(T* storage, std::size_t) noexcept { ::operator delete(storage); }

  template <class U>
  bool operator==(const CheckedAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zel::detail

#endif  // ZELUTILS_CHECKED_ALLOCATION_H
