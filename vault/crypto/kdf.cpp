#include "vault/crypto/kdf.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velk::crypto {
namespace {

// A non-null pointer for a possibly empty range (OpenSSL refuses a null key even of length 0).
const std::uint8_t* nonnull(ByteView v) {
  static const std::uint8_t empty = 0;
  return v.empty() ? &empty : v.data();
}

// The digests fetched once for the process. The one-shot HMAC() and the built-in EVP_sha512()
// look the algorithm up by name on every call, which costs more than hashing the three or four
// blocks of a key-derivation step.
const EVP_MD* fetched_md(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) std::abort();  // the default provider always has SHA-2
  return md;
}
const EVP_MD* sha256_md() {
  static const EVP_MD* md = fetched_md("SHA256");
  return md;
}
const EVP_MD* sha512_md() {
  static const EVP_MD* md = fetched_md("SHA512");
  return md;
}

struct HashRun {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  HashRun() {
    if (ctx == nullptr) std::abort();
  }
  HashRun(const HashRun&) = delete;
  HashRun& operator=(const HashRun&) = delete;
  ~HashRun() { EVP_MD_CTX_free(ctx); }  // the provider clears its hash state when freeing it

  // H(a || b) into out; only an allocation failure makes this fail, and a wrong MAC must never
  // be returned.
  void digest(const EVP_MD* md, ByteView a, ByteView b, std::uint8_t* out) {
    unsigned int len = 0;
    if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, a.data(), a.size()) != 1 ||
        EVP_DigestUpdate(ctx, b.data(), b.size()) != 1 || EVP_DigestFinal_ex(ctx, out, &len) != 1 ||
        len != static_cast<unsigned int>(EVP_MD_get_size(md)))
      std::abort();
  }
};

// HMAC (RFC 2104) over a digest of N-byte output and a block of at most 128 bytes.
template <std::size_t N>
SecretArray<N> hmac(const EVP_MD* md, ByteView key, ByteView data) {
  const auto block = static_cast<std::size_t>(EVP_MD_get_block_size(md));
  if (block > 128 || block < N) std::abort();
  HashRun h;
  SecretArray<128> pad;  // the key, hashed first when longer than a block, then zero-filled
  if (key.size() > block) h.digest(md, key, {}, pad.data());
  else std::copy(key.begin(), key.end(), pad.data());
  for (std::size_t i = 0; i < block; ++i) pad[i] ^= 0x36;
  SecretArray<N> inner;
  h.digest(md, ByteView(pad.data(), block), data, inner.data());
  for (std::size_t i = 0; i < block; ++i) pad[i] ^= 0x36 ^ 0x5c;
  SecretArray<N> out;
  h.digest(md, ByteView(pad.data(), block), inner.view(), out.data());
  return out;
}

struct KdfCtx {
  EVP_KDF* kdf = nullptr;
  EVP_KDF_CTX* ctx = nullptr;
  explicit KdfCtx(const char* name) {
    kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    if (kdf != nullptr) ctx = EVP_KDF_CTX_new(kdf);
  }
  ~KdfCtx() {
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
  }
};

}  // namespace

SecretArray<32> hmac_sha256(ByteView key, ByteView data) { return hmac<32>(sha256_md(), key, data); }
SecretArray<64> hmac_sha512(ByteView key, ByteView data) { return hmac<64>(sha512_md(), key, data); }

Result<SecretBytes> hkdf_sha256(std::optional<ByteView> salt, ByteView ikm, ByteView info, std::size_t out_len) {
  if (out_len == 0 || out_len > 255 * 32) return err("hkdf output length out of range");
  KdfCtx k("HKDF");
  if (k.ctx == nullptr) return err("hkdf unavailable");
  char digest[] = "SHA256";
  // The key parameter is always set (with a non-null pointer even when empty): the provider
  // refuses a derivation without one, while an empty input key is a valid RFC 5869 input.
  // Without a salt the provider uses the RFC's default, a string of zeros.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(nonnull(ikm)),
                                                  ikm.size());
  if (salt && !salt->empty())
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt->data()),
                                                    salt->size());
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(nonnull(info)),
                                                  info.size());
  params[n] = OSSL_PARAM_construct_end();
  SecretBytes out(out_len);
  if (EVP_KDF_derive(k.ctx, out.data(), out.size(), params) != 1) return err("hkdf failed");
  return out;
}

Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t out_len) {
  if (iterations == 0 || out_len == 0) return err("pbkdf2 parameters out of range");
  SecretBytes out(out_len);
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(nonnull(password)), static_cast<int>(password.size()),
                        nonnull(salt), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha512(),
                        static_cast<int>(out.size()), out.data()) != 1)
    return err("pbkdf2 failed");
  return out;
}

Result<SecretBytes> argon2id(ByteView password, ByteView salt, ByteView secret, ByteView associated_data,
                             const Argon2idParams& params) {
  if (params.out_len == 0 || params.out_len > 0xFFFFFFFFu) return err("argon2id output length out of range");
  SecretBytes out(params.out_len);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // libargon2 only reads these buffers (the flags below keep it from clearing them).
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = associated_data.empty() ? nullptr : const_cast<std::uint8_t*>(associated_data.data());
  ctx.adlen = static_cast<std::uint32_t>(associated_data.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = nullptr;
  ctx.free_cbk = nullptr;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return err(std::string("argon2id failed: ") + argon2_error_message(rc));
  return out;
}

}  // namespace velk::crypto
