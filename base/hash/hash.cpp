#include "base/hash/hash.hpp"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>

namespace velk::crypto {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, ByteView data) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  // EVP_Digest fails only on allocation failure; a wrong digest must never be returned.
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N)
    std::abort();
  return out;
}

// OpenSSL 3.0.7 and later serve RIPEMD-160 from the default provider (Debian 12 does); older 3.0
// releases keep it in the legacy provider, which is loaded only when the default one lacks it.
const EVP_MD* ripemd160_md() {
  static EVP_MD* md = [] {
    EVP_MD* found = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    if (found == nullptr && OSSL_PROVIDER_load(nullptr, "legacy") != nullptr) {
      OSSL_PROVIDER_load(nullptr, "default");  // loading one provider explicitly disables the implicit default
      found = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
    }
    return found;
  }();
  return md;
}

}  // namespace

Digest32 sha256(ByteView data) { return digest<32>(EVP_sha256(), data); }
Digest64 sha512(ByteView data) { return digest<64>(EVP_sha512(), data); }
std::string sha256_hex(ByteView data) { return to_hex(sha256(data)); }
Digest20 ripemd160(ByteView data) { return digest<20>(ripemd160_md(), data); }

}  // namespace velk::crypto
