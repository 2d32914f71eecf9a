#pragma once
// A tiny generator with a fixed sequence (xorshift64), for tests and
// benchmarks that want the same "random" inputs on every run.

#include <cstddef>
#include <cstdint>

namespace support::testing {

struct XorShift64 {
  /// Any value but 0 (which stays 0 for ever).
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;

  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  /// A number in 0 ... n-1 (n > 0).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

}  // namespace support::testing
