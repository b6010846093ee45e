// SPDX-License-Identifier: MIT
// Running independent pieces of work on a few threads.
//
//     std::vector<std::string> out(blocks.size());
//     zelidx::ParallelFor(blocks.size(), 4, [&](std::size_t i) { out[i] = Deflate(blocks[i]); });
#ifndef ZELIDX_PARALLEL_FOR_H
#define ZELIDX_PARALLEL_FOR_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelidx {

// Calls work(i) for every i in [0, count), on up to jobs threads (the
// calling thread alone for 1), each thread taking the next i in turn. When
// work throws, the remaining pieces are skipped and the first exception is
// thrown again once every thread is done.
template <class Work>
void ParallelFor(std::size_t count, unsigned jobs, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  const auto run = [&] {
    for (std::size_t i; !failed && (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < std::min<std::size_t>(jobs, count); ++t) threads.emplace_back(run);
    run();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace zelidx

#endif  // ZELIDX_PARALLEL_FOR_H
