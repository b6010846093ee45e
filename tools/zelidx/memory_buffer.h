// SPDX-License-Identifier: MIT
// A read-only stream buffer over bytes in memory, for loading stored sets
// that the reader has already read and checked.
#ifndef ZELIDX_MEMORY_BUFFER_H
#define ZELIDX_MEMORY_BUFFER_H

#include <cstddef>
#include <streambuf>
#include <string_view>

namespace zelidx {

class MemoryBuffer : public std::streambuf {
 public:
  explicit MemoryBuffer(std::string_view bytes) {
    char* start = const_cast<char*>(bytes.data());
    setg(start, start, start + bytes.size());
  }
  // The bytes read so far.
  std::size_t Consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

}  // namespace zelidx

#endif  // ZELIDX_MEMORY_BUFFER_H
