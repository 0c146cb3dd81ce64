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

}  // namespace velk::bench_support
