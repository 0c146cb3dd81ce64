#pragma once
// The blobs of the provider's cross-check fixtures: byte (k * 31 + 7) % 251 at position k.

#include <cstddef>
#include <cstdint>

#include "base/common/bytes.hpp"

namespace velk::test_blobs {

inline Bytes pattern_blob(std::size_t n) {
  Bytes out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::uint8_t>((k * 31 + 7) % 251);
  return out;
}

}  // namespace velk::test_blobs
