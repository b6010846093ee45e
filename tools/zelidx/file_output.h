// SPDX-License-Identifier: MIT
// A buffered, seekable stream buffer that writes to an open file
// descriptor and remembers why a write failed, so that the message can say
// "No space left on device" rather than only that writing failed.
//
//     zelidx::FileOutput output(fd);
//     zel::TBinaryOutStream out(&output);
//     out << 42L;
//     if (!output.Flush()) report(output.Failure());
#ifndef ZELIDX_FILE_OUTPUT_H
#define ZELIDX_FILE_OUTPUT_H

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

namespace zelidx {

class FileOutput : public std::streambuf {
 public:
  // Writes to fd, which the caller keeps open for the buffer's lifetime and
  // closes itself.
  explicit FileOutput(int fd);
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  // Writes what is buffered; false once any write has failed.
  bool Flush();
  // The system's reason for the first failed write or seek, or "" while
  // none has failed.
  std::string Failure() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // Writes n bytes at the file's position, looping on short writes.
  bool WriteAll(const char* bytes, std::size_t n);

  int fd_;
  int error_ = 0;  // errno of the first failure
  std::vector<char> buffer_;
};

}  // namespace zelidx

#endif  // ZELIDX_FILE_OUTPUT_H
