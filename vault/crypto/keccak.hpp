#pragma once
// Keccak-256 as Ethereum uses it: the original Keccak padding (domain byte 0x01), not the SHA3-256
// padding (0x06). OpenSSL 3.0 offers only the SHA-3 padding through its public interface, so the
// Keccak-f[1600] permutation is written here, once, in keccak.cpp.

#include <array>
#include <cstdint>

#include "base/common/bytes.hpp"

namespace velk::crypto {

std::array<std::uint8_t, 32> keccak256(ByteView data);

// Incremental form for data that arrives in pieces.
class Keccak256 {
 public:
  Keccak256();
  ~Keccak256();
  Keccak256(const Keccak256&) = delete;
  Keccak256& operator=(const Keccak256&) = delete;
  void update(ByteView data);
  std::array<std::uint8_t, 32> finish();

 private:
  std::uint64_t state_[25];
  std::uint8_t buffer_[136];
  std::size_t buffered_ = 0;
};

}  // namespace velk::crypto
