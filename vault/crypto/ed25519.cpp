/*
 * Makes Ed25519 keys from 32-byte seeds, signs with them and verifies signatures, all through
 * OpenSSL. A key object holds just the seed and its public key, and the OpenSSL key is rebuilt for
 * each signature and freed on return.
 */
#include "vault/crypto/ed25519.hpp"

#include <openssl/evp.h>

#include <memory>

namespace velk::crypto {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

}  // namespace

Result<Ed25519SigningKey> Ed25519SigningKey::from_seed(ByteView seed32) {
  if (seed32.size() != 32) return err("ed25519 seed must be 32 bytes");
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed32.data(), seed32.size()));
  if (!key) return err("ed25519 key set-up failed");
  Ed25519SigningKey out;
  // The length goes in as the buffer's capacity and comes back as the bytes written, hence the
  // test after the call.
  std::size_t len = out.public_key_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.public_key_.data(), &len) != 1 || len != 32)
    return err("ed25519 key set-up failed");
  out.seed_ = SecretArray<32>(seed32);
  return out;
}

Result<Ed25519Signature> Ed25519SigningKey::sign(ByteView message) const {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed_.data(), seed_.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return err("ed25519 signing failed");
  Ed25519Signature sig{};
  std::size_t len = sig.size();
  // The digest argument is null because Ed25519 does its own hashing, and the message goes in by
  // one call since the scheme has no streaming form here.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1 || len != 64)
    return err("ed25519 signing failed");
  return sig;
}

bool ed25519_verify(ByteView public_key32, ByteView message, ByteView signature64) {
  if (public_key32.size() != 32 || signature64.size() != 64) return false;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key32.data(), 32));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and negative error codes both become false, so callers cannot tell a
  // wrong signature from a failed check.
  return EVP_DigestVerify(ctx.get(), signature64.data(), 64, message.data(), message.size()) == 1;
}

}  // namespace velk::crypto
