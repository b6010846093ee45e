// SPDX-License-Identifier: MIT
// The hash of a value made of several words: each word is mixed into the
// state so that every bit of it reaches every bit of the result.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_HASH_MIXING_H
#define ZELUTILS_HASH_MIXING_H

#include <cstddef>
#include <cstdint>

namespace zel::detail {

class THashMixer {
 public:
  void Add(std::uint64_t word) noexcept { state_ = Scramble(state_ ^ Scramble(word)); }
  std::size_t Value() const noexcept { return static_cast<std::size_t>(state_); }

 private:
  // The finaliser of SplitMix64: a bijection with full avalanche.
  static std::uint64_t Scramble(std::uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB;
    return x ^ (x >> 31);
  }

  std::uint64_t state_ = 0;
};

}  // namespace zel::detail

#endif  // ZELUTILS_HASH_MIXING_H
