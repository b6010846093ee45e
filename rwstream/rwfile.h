// SPDX-License-Identifier: MIT
// A binary file opened by name, read and written in the binary form of the
// streams of "rwstream/bstream.h": fixed-width, little-endian values, with
// nothing added (no header, no separators).
//
// One position serves reads and writes, which may follow each other in any
// order. The state word has the bits of the streams (rw::kEofBit,
// kFailBit, kBadBit, kHardFailBit) and follows their rules: a read that runs
// out of the file sets the end-of-file and fail bits and leaves its target
// unchanged, a value without a form (a long outside 32 bits) sets the fail
// bit and writes nothing, and while any bit is set reads and writes do
// nothing until clear() or a successful seek.
//
//     rw::RWFile file("ranges.bin", rw::RWFile::Mode::create);
//     file.write(7L);                          // 4 bytes
//     file.seek(0);
//     long first = 0;
//     if (!file.read(first)) { /* see file.rdstate() */ }
//
// Each read and write returns true when it moved the whole value.
#ifndef RWSTREAM_RWFILE_H
#define RWSTREAM_RWFILE_H

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>

#include "rwstream/bstream.h"
#include "zelutils/export.h"

namespace rw {

class ZELUTL16_API RWFile {
 public:
  // How open treats the file. Every mode can read.
  enum class Mode {
    read,    // an existing file, read only
    update,  // an existing file, read and written; its content is kept
    create,  // the file created or emptied, then read and written
  };

  // A file that is not open: reads and writes fail.
  RWFile() = default;
  // Opens path as open does.
  explicit RWFile(const std::filesystem::path& path, Mode mode = Mode::read);
  RWFile(const RWFile&) = delete;
  RWFile& operator=(const RWFile&) = delete;
  // Writes what is buffered and closes the file.
  ~RWFile() = default;

  // Closes any open file, then opens path at position 0. Returns true and
  // clears the state on success; otherwise sets the fail bit.
  bool open(const std::filesystem::path& path, Mode mode = Mode::read);
  // Writes what is buffered and closes the file. Returns false when no file
  // was open, or, with the bad bit set, when the buffered bytes could not be
  // written.
  bool close();
  [[nodiscard]] bool is_open() const { return file_.is_open(); }

  // The queries and clear of the streams, with the same masks.
  [[nodiscard]] int eof() const noexcept { return stream_.eof(); }
  [[nodiscard]] int fail() const noexcept { return stream_.fail(); }
  [[nodiscard]] int bad() const noexcept { return stream_.bad(); }
  [[nodiscard]] int good() const noexcept { return stream_.good(); }
  [[nodiscard]] int rdstate() const noexcept { return stream_.rdstate(); }
  void clear(int v = 0) { stream_.clear(v); }

  // The position in bytes from the start, or -1 with the fail bit set when
  // the file is bad or not open.
  [[nodiscard]] long tell();
  // Move the position to pos, or by off from dir (std::ios::beg, cur, end),
  // and return true; a successful move clears the end-of-file and fail
  // bits, as after reading to the end one moves back to read on. On a bad
  // file, or when the move is refused (before the start, no file open),
  // the fail bit is set, the position stays and the result is false.
  bool seek(long pos);
  bool seek(long off, std::ios::seekdir dir);
  // Writes what is buffered to the file; false, with the bad bit set, when
  // that fails.
  bool flush();

  // Read one value into v, or n values into [p, p + n).
  template <BinaryValue T>
  bool read(T& v) {
    return Turn(Direction::reading) && (stream_ >> v).fail() == 0;
  }
  template <BinaryValue T>
  bool read(T* p, std::size_t n) {
    return Turn(Direction::reading) && stream_.get(p, n).fail() == 0;
  }

  // Write the value v, or the n values of [p, p + n).
  template <BinaryValue T>
  bool write(T v) {
    return Turn(Direction::writing) && (stream_ << v).fail() == 0;
  }
  template <BinaryValue T>
  bool write(const T* p, std::size_t n) {
    return Turn(Direction::writing) && stream_.put(p, n).fail() == 0;
  }

 private:
  // Both directions of the binary form over the one file buffer and state.
  class Stream final : public RWbistream, public RWbostream {
   public:
    explicit Stream(std::streambuf* b) : RWbistream(b), RWbostream(b) {}
  };

  enum class Direction { either, reading, writing };

  // True when a transfer in direction next may start. A std::filebuf has the
  // rules of a C FILE, which wants a seek between a write and a read that
  // follows it, and the other way round; Turn makes it. False, with the fail bit set, when the file
  // is not good or that seek fails.
  bool Turn(Direction next);
  // The position that ask() gets from the buffer, or -1 on a bad file; -1
  // sets the fail bit.
  template <class Ask>
  long Locate(Ask ask);
  // After a seek to position: true, with the end-of-file and fail bits
  // cleared, unless position is -1.
  bool Moved(long position);

  std::filebuf file_;
  Stream stream_{&file_};
  Direction last_ = Direction::either;  // of the last transfer since a seek
};

}  // namespace rw

#endif  // RWSTREAM_RWFILE_H
