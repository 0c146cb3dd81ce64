#pragma once
// The secure random source (OpenSSL's DRBG, seeded from the operating system, per thread).

#include <cstdint>
#include <span>

namespace velk::crypto {

// Fills the buffer; false when the generator cannot deliver (the buffer is zeroed then).
[[nodiscard]] bool random_bytes(std::span<std::uint8_t> out);

}  // namespace velk::crypto
