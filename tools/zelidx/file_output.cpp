// SPDX-License-Identifier: MIT
// The put area is the buffer; it goes to the file when full, on sync and
// before every seek.
#include "zelidx/file_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelidx {
namespace {

// Collects small writes in a fixed buffer and passes them to a file descriptor, with larger ones
// going past the buffer. All output runs through WriteAll, and the first error is kept for good:
// later writes and seeks then fail without touching the file.
constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

FileOutput::FileOutput(int fd) : fd_(fd), buffer_(kBufferSize) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool FileOutput::WriteAll(const char* bytes, std::size_t n) {
  while (n > 0 && error_ == 0) {
    const ssize_t written = write(fd_, bytes, n);
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A result of 0 sets no errno and could repeat forever, so it is recorded as EIO.
      error_ = written < 0 ? errno : EIO;
      break;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return error_ == 0;
}

bool FileOutput::Flush() {
  const bool written = WriteAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The put area is emptied even after a failure, which drops the buffered bytes.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written;
}

std::string FileOutput::Failure() const { return error_ == 0 ? "" : std::strerror(error_); }

FileOutput::int_type FileOutput::overflow(int_type c) {
  if (!Flush()) return traits_type::eof();
  // Called with eof, overflow only flushes, and must return something other than eof to signal
  // success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FileOutput::xsputn(const char* s, std::streamsize n) {
  const auto count = static_cast<std::size_t>(n);
  if (count <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, count);
    pbump(static_cast<int>(count));
    return n;
  }
  // The buffered bytes go first to keep the order. A failure reports 0 even if part of s reached
  // the file.
  return Flush() && WriteAll(s, count) ? n : 0;
}

int FileOutput::sync() { return Flush() ? 0 : -1; }

FileOutput::pos_type FileOutput::seekoff(off_type off, std::ios_base::seekdir dir,
                                         std::ios_base::openmode which) {
  // After the flush the descriptor's position equals the stream's, so a seek by 0 from the current
  // place gives the true offset.
  if ((which & std::ios_base::out) == 0 || !Flush()) return pos_type(off_type(-1));
  const int whence = dir == std::ios_base::beg   ? SEEK_SET
                     : dir == std::ios_base::cur ? SEEK_CUR
                                                 : SEEK_END;
  const off_t position = lseek(fd_, static_cast<off_t>(off), whence);
  if (position < 0) {
    error_ = errno;
    return pos_type(off_type(-1));
  }
  return pos_type(static_cast<off_type>(position));
}

FileOutput::pos_type FileOutput::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace zelidx
