// SPDX-License-Identifier: MIT
// Helpers for the tests of the binary streams: a stream buffer that moves a
// byte per call, the shortest reads and writes that a buffer may give; a way
// to run the same check over it and over a std::stringbuf; and a table
// runner for getString.
#ifndef TESTS_SUPPORT_STREAM_TESTING_H
#define TESTS_SUPPORT_STREAM_TESTING_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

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

// The bytes with the given values, each from 0 to 255.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int b : values) bytes += static_cast<char>(b);
  return bytes;
}

// Runs check on an input stream of type Stream over each kind of buffer
// holding input: one that hands out what it has at once, and one that gives
// a byte per call.
template <class Stream, class Check>
void ForEachSource(const std::string& input, Check check) {
  {
    SCOPED_TRACE("std::stringbuf");
    std::stringbuf buffer(input);
    Stream in(&buffer);
    check(in);
  }
  {
    SCOPED_TRACE("a byte per call");
    TrickleBuffer buffer(input);
    Stream in(&buffer);
    check(in);
  }
}

// A call of getString(buf, n) on input, and what it gives: the string, the
// state, and the bytes left for the next reads.
struct GetStringCase {
  const char* what;
  std::string input;
  std::size_t n;
  std::string expected;
  int state;
  std::string rest;
};

// Runs each case over each kind of buffer. Guard bytes follow the n bytes of
// buf and must stay untouched.
template <class Stream>
void ExpectGetString(std::initializer_list<GetStringCase> cases) {
  for (const GetStringCase& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachSource<Stream>(c.input, [&](Stream& in) {
      std::vector<char> buf(c.n + 4, '#');
      in.getString(buf.data(), c.n);
      EXPECT_EQ(in.rdstate(), c.state);
      if (c.n > 0) {
        EXPECT_STREQ(buf.data(), c.expected.c_str());
      }
      EXPECT_EQ(std::string(buf.end() - 4, buf.end()), "####");
      in.clear();
      std::string rest;
      for (int b = in.get(); b != -1; b = in.get()) rest += static_cast<char>(b);
      EXPECT_EQ(rest, c.rest);
    });
  }
}

}  // namespace zel::testing

#endif  // TESTS_SUPPORT_STREAM_TESTING_H
