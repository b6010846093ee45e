// SPDX-License-Identifier: MIT
// The binary file: opening by mode, and one position for reads and writes.
#include "rwstream/rwfile.h"

namespace rw {
namespace {

constexpr std::ios::openmode kBoth = std::ios::in | std::ios::out;

std::ios::openmode OpenModeOf(RWFile::Mode mode) {
  switch (mode) {
    case RWFile::Mode::read:
      return std::ios::in | std::ios::binary;
    case RWFile::Mode::update:
      return kBoth | std::ios::binary;
    case RWFile::Mode::create:
      // Without trunc, in | out opens only a file that exists; trunc creates a missing one and
      // empties an existing one.
      return kBoth | std::ios::trunc | std::ios::binary;
  }
  return std::ios::in | std::ios::binary;
}

}  // namespace

RWFile::RWFile(const std::filesystem::path& path, Mode mode) { open(path, mode); }

bool RWFile::open(const std::filesystem::path& path, Mode mode) {
  // A std::filebuf refuses to open while it already holds a file.
  if (is_open()) file_.close();
  last_ = Direction::either;
  if (file_.open(path, OpenModeOf(mode)) == nullptr) {
    stream_.clear(kFailBit);
    return false;
  }
  stream_.clear();
  return true;
}

bool RWFile::close() {
  if (!is_open()) return false;
  if (file_.close() != nullptr) return true;
  stream_.clear(stream_.rdstate() | kBadBit);
  return false;
}

bool RWFile::Turn(Direction next) {
  if (stream_.good() == 0) {
    stream_.clear(stream_.rdstate() | kFailBit);
    return false;
  }
  // After write, write, read, only the read turns; after an open or a seek, last_ is either and no
  // extra seek is needed.
  const bool turning = last_ != Direction::either && last_ != next;
  // Moving by 0 keeps the position. On failure last_ stays as it was, so a retry after clear()
  // seeks again.
  if (turning && file_.pubseekoff(0, std::ios::cur, kBoth) == std::streampos(-1)) {
    stream_.clear(stream_.rdstate() | kFailBit);
    return false;
  }
  last_ = next;
  return true;
}

template <class Ask>
long RWFile::Locate(Ask ask) {
  // Only the bad and hard-failure bits block ask, so a seek still works after a read hit the end
  // of the file.
  const std::streamoff position = stream_.bad() == 0 ? std::streamoff(ask()) : -1;
  if (position == -1) stream_.clear(stream_.rdstate() | kFailBit);
  return static_cast<long>(position);
}

bool RWFile::Moved(long position) {
  if (position == -1) return false;
  // A read past the end leaves 0x03, which becomes 0 here.
  stream_.clear(stream_.rdstate() & ~(kEofBit | kFailBit));
  last_ = Direction::either;
  return true;
}

long RWFile::tell() {
  // Unlike seek, this leaves last_ and any end-of-file bit alone.
  return Locate([&] { return file_.pubseekoff(0, std::ios::cur, kBoth); });
}

bool RWFile::seek(long pos) {
  return Moved(Locate([&] { return file_.pubseekpos(pos, kBoth); }));
}

bool RWFile::seek(long off, std::ios::seekdir dir) {
  return Moved(Locate([&] { return file_.pubseekoff(off, dir, kBoth); }));
}

bool RWFile::flush() {
  if (file_.pubsync() == 0) return true;
  // From here Turn and Locate refuse until clear() or a new open.
  stream_.clear(stream_.rdstate() | kBadBit);
  return false;
}

}  // namespace rw
