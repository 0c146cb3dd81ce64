#pragma once
// Deterministic byte patterns for benchmark inputs.

#include <cstddef>
#include <cstdint>

#include "base/common/bytes.hpp"

namespace velk::bench_support {

// `n` bytes starting at `first`, each 37 more than the one before (mod 256).
inline Bytes filled(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + 37 * i);
  return b;
}

// `n` bytes of a fixed xorshift sequence: no pattern for a hash or a decoder to profit from.
inline Bytes pseudo_random(std::size_t n) {
  Bytes b(n);
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (auto& byte : b) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<std::uint8_t>(x);
  }
  return b;
}

}  // namespace velk::bench_support
