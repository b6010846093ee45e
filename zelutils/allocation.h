// SPDX-License-Identifier: MIT
// What happens when the library cannot get memory.
//
// No exception leaves the library. Every allocation it makes goes through
// one place: when the system refuses memory, the installed handler is called
// with the number of bytes that were asked for. A handler must not return to
// the library: it ends the process, after logging, flushing or saving what
// the application needs. If it returns all the same, the library aborts.
//
// By default the handler writes a one-line message to standard error and
// aborts. An application may install its own:
//
//     [[noreturn]] void OutOfMemory(std::size_t) { std::fputs("out of memory\n", stderr);
//     std::exit(1); } zel::SetAllocationFailureHandler(&OutOfMemory);
//
// CDCache::Init is the one exception to the rule: it documents its own
// result for a cache it cannot allocate (0, after retrying with fewer
// blocks) and never calls the handler.
#ifndef ZELUTILS_ALLOCATION_H
#define ZELUTILS_ALLOCATION_H

#include <cstddef>

#include "zelutils/export.h"

namespace zel {

// Receives the size of the allocation that failed, in bytes.
using AllocationFailureHandler = void (*)(std::size_t requested_bytes);

// Installs the handler called when the library cannot get memory (null
// restores the default) and returns the previous one.
ZELUTL16_API AllocationFailureHandler
SetAllocationFailureHandler(AllocationFailureHandler handler) noexcept;

}  // namespace zel

#endif  // ZELUTILS_ALLOCATION_H
