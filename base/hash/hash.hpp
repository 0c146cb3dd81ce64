#pragma once
// SHA-2 and RIPEMD-160 digests over OpenSSL 3.

#include <array>
#include <cstdint>

#include "base/common/bytes.hpp"

namespace velk::crypto {

using Digest20 = std::array<std::uint8_t, 20>;
using Digest32 = std::array<std::uint8_t, 32>;
using Digest64 = std::array<std::uint8_t, 64>;

Digest32 sha256(ByteView data);
Digest64 sha512(ByteView data);

// Lower-case hexadecimal SHA-256, the form in which records are bound to their content.
std::string sha256_hex(ByteView data);

// SHA-256 fed in parts, for many digests in a row or for bytes that arrive a piece at a time. The
// digest is fetched from OpenSSL once per process and each hasher keeps its one context, so a
// digest costs no lookup and no allocation.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(ByteView bytes);
  // The digest of everything fed since the last finish; the hasher then starts afresh.
  Digest32 finish();

 private:
  struct Context;
  Context* ctx_;
};

// RIPEMD-160 (Cosmos account ids are RIPEMD-160 of SHA-256 of the compressed public key).
Digest20 ripemd160(ByteView data);

}  // namespace velk::crypto
