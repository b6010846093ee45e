// A stream buffer for tests that moves one byte per call, the shortest reads
// and writes that a buffer may give.
#ifndef TESTS_SUPPORT_TRICKLE_BUFFER_H
#define TESTS_SUPPORT_TRICKLE_BUFFER_H

#include <streambuf>
#include <string>
#include <utility>

namespace zel::testing {

// Reads take the bytes of input from the front; writes append to output.
// There is no get or put area, every sgetn and sputn moves at most one
// byte, the buffer never says how much input is left and it cannot seek.
class TrickleBuffer final : public std::streambuf {
 public:
  explicit TrickleBuffer(std::string bytes = {}) : input(std::move(bytes)) {}

  std::string input;
  std::size_t next = 0;
  std::string output;

 protected:
  int_type underflow() override {
    return next < input.size() ? traits_type::to_int_type(input[next]) : traits_type::eof();
  }
  int_type uflow() override {
    const int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++next;
    return c;
  }
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (n <= 0 || next == input.size()) return 0;
    *s = input[next++];
    return 1;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) output += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    output += *s;
    return 1;
  }
};

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_TRICKLE_BUFFER_H
