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

const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

// An EVP_MD_CTX under a name of ours, so the header needs no OpenSSL include.
struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

// Like EVP_Digest above, these fail only on allocation failure, and a wrong digest must never be
// returned.
Sha256::Sha256() : ctx_(new Context{EVP_MD_CTX_new()}) {
  if (ctx_->md == nullptr || sha256_md() == nullptr || EVP_DigestInit_ex2(ctx_->md, sha256_md(), nullptr) != 1)
    std::abort();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_->md);
  delete ctx_;
}

Sha256& Sha256::update(ByteView bytes) {
  if (EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) std::abort();
  return *this;
}

Digest32 Sha256::finish() {
  Digest32 out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md, out.data(), &len) != 1 || len != out.size() ||
      EVP_DigestInit_ex2(ctx_->md, sha256_md(), nullptr) != 1)
    std::abort();
  return out;
}

Digest32 sha256(ByteView data) { return digest<32>(EVP_sha256(), data); }
Digest64 sha512(ByteView data) { return digest<64>(EVP_sha512(), data); }
std::string sha256_hex(ByteView data) { return to_hex(sha256(data)); }
Digest20 ripemd160(ByteView data) { return digest<20>(ripemd160_md(), data); }

}  // namespace velk::crypto
