// SPDX-License-Identifier: MIT
// Batches read by worker threads, handed to the calling thread through a
// table of slots guarded by one mutex.
#include "zelidx/collection_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "zelidx/input_files.h"

namespace zelidx {
namespace {

// Files per batch: small enough to spread the work evenly, large enough
// that merging a batch costs little beside reading it.
constexpr std::size_t kFilesPerBatch = 32;
// How many batches the threads may read ahead of the merge, per thread;
// bounds the memory that unmerged batches hold, and lets the threads go on
// while the merge waits for a batch of large files.
constexpr std::size_t kBatchesAheadPerJob = 16;
constexpr unsigned kMostDefaultJobs = 8;

// What reading one batch of files gave.
struct Batch {
  IndexBuilder builder;  // its documents numbered from 0
  std::string warnings;  // for standard error, in file order
  ReadSummary summary;
  std::exception_ptr error;  // what stopped the batch, after the files before
};

// Adds the documents of the file at path to the batch, or a warning saying
// why it is left out.
void ReadFile(const std::string& path, const DocumentOptions& options, Batch& batch) {
  const IndexBuilder::Mark mark = batch.builder.Here();
  try {
    InputFile file(path);
    if (file.IsIndex()) {
      batch.warnings += "zelidx: skipping '" + path + "': it is a zelidx index\n";
      return;
    }
    if (!options.binary && file.LooksBinary()) {
      ++batch.summary.binaryFiles;
      return;
    }
    const std::int32_t fileIndex = batch.builder.AddFile(path, file.Stamp());
    std::uint64_t textBytes = 0;
    ReadDocuments(file, fileIndex, options, batch.builder,
                  [&](std::size_t bytes) { textBytes += bytes; });
    batch.summary.textBytes += textBytes;
    ++batch.summary.indexedFiles;
    if (file.Changed()) {
      batch.warnings += "zelidx: warning: '" + path +
                        "' changed while it was read; the index may hold only a part of it\n";
      batch.summary.changed = true;
    }
  } catch (const InputError& error) {
    batch.builder.RollBack(mark);
    batch.warnings += "zelidx: warning: " + std::string(error.what()) + "; it is left out\n";
    ++batch.summary.unreadableFiles;
  }
}

Batch ReadBatch(const std::vector<std::string>& files, std::size_t first,
                const DocumentOptions& options, bool positions) {
  Batch batch{IndexBuilder(positions), {}, {}, {}};
  const std::size_t last = std::min(files.size(), first + kFilesPerBatch);
  try {
    for (std::size_t i = first; i < last; ++i) ReadFile(files[i], options, batch);
  } catch (...) {
    batch.error = std::current_exception();
  }
  return batch;
}

// The batches that the workers have read and the merge has not taken yet.
class BatchQueue {
 public:
  BatchQueue(std::size_t count, std::size_t ahead) : slots_(count), ahead_(ahead) {}

  // The number of the next batch a worker should read, or nothing when
  // there is none or the reading stopped; waits while the worker would run
  // too far ahead of the merge.
  std::optional<std::size_t> NextToRead() {
    std::vector<IndexBuilder> spent;  // freed here, once the lock is let go
    std::unique_lock lock(mutex_);
    spent.swap(spent_);
    changed_.wait(lock, [&] { return stopped_ || nextToRead_ < taken_ + ahead_; });
    if (stopped_ || nextToRead_ == slots_.size()) return std::nullopt;
    return nextToRead_++;
  }

  // Hands a merged batch's builder to the workers, which free what it holds,
  // so that the merge need not.
  void Dispose(IndexBuilder builder) {
    const std::lock_guard lock(mutex_);
    spent_.push_back(std::move(builder));
  }

  void Put(std::size_t number, Batch batch) {
    {
      const std::lock_guard lock(mutex_);
      slots_[number] = std::move(batch);
    }
    changed_.notify_all();
  }

  // The batch with the given number, once it is read; numbers are taken in
  // order.
  Batch Take(std::size_t number) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slots_[number].has_value(); });
    Batch batch = std::move(*slots_[number]);
    slots_[number].reset();
    taken_ = number + 1;
    lock.unlock();
    changed_.notify_all();
    return batch;
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Batch>> slots_;
  std::vector<IndexBuilder> spent_;
  std::size_t ahead_;
  std::size_t nextToRead_ = 0;
  std::size_t taken_ = 0;
  bool stopped_ = false;
};

// Worker threads that read batches into a queue; stopped and joined when
// the object goes, also when the merge fails.
class Workers {
 public:
  Workers(unsigned count, BatchQueue& queue, const std::vector<std::string>& files,
          const DocumentOptions& options, bool positions)
      : queue_(queue) {
    for (unsigned i = 0; i < count; ++i)
      threads_.emplace_back([&queue, &files, options, positions] {
        while (const std::optional<std::size_t> number = queue.NextToRead())
          queue.Put(*number, ReadBatch(files, *number * kFilesPerBatch, options, positions));
      });
  }
  ~Workers() { queue_.Stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  BatchQueue& queue_;
  std::vector<std::jthread> threads_;  // joined once the destructor has stopped the queue
};

}  // namespace

unsigned DefaultJobs() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostDefaultJobs);
}

ReadSummary ReadCollection(const std::vector<std::string>& files, const DocumentOptions& options,
                           unsigned jobs, IndexBuilder& builder, Console& console,
                           const ReadProgress& onProgress) {
  const std::size_t count = (files.size() + kFilesPerBatch - 1) / kFilesPerBatch;
  std::optional<BatchQueue> queue;
  std::optional<Workers> workers;
  if (jobs > 1) {
    queue.emplace(count, std::size_t{jobs} * kBatchesAheadPerJob);
    workers.emplace(jobs, *queue, files, options, builder.KeepsPositions());
  }
  ReadSummary summary;
  for (std::size_t number = 0; number < count; ++number) {
    Batch batch =
        queue ? queue->Take(number)
              : ReadBatch(files, number * kFilesPerBatch, options, builder.KeepsPositions());
    console.err << batch.warnings;
    builder.Merge(std::move(batch.builder));
    if (queue) queue->Dispose(std::move(batch.builder));
    if (batch.error) std::rethrow_exception(batch.error);
    summary.textBytes += batch.summary.textBytes;
    summary.indexedFiles += batch.summary.indexedFiles;
    summary.binaryFiles += batch.summary.binaryFiles;
    summary.unreadableFiles += batch.summary.unreadableFiles;
    summary.changed = summary.changed || batch.summary.changed;
    onProgress(std::min(files.size(), (number + 1) * kFilesPerBatch), summary.textBytes);
  }
  return summary;
}

}  // namespace zelidx
