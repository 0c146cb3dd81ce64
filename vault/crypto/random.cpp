/*
 * Fills a buffer with OpenSSL random bytes, chunk by chunk since RAND_bytes takes an int length.
 */
#include "vault/crypto/random.hpp"

#include <openssl/rand.h>

#include <climits>

#include "vault/crypto/secret.hpp"

namespace velk::crypto {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      // Clears earlier chunks too, so no partly filled buffer is left.
      wipe(out.data(), out.size());
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace velk::crypto
