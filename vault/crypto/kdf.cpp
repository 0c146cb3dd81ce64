#include "vault/crypto/kdf.hpp"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdlib>
#include <cstring>

namespace velk::crypto {
namespace {

// A non-null pointer for a possibly empty range (OpenSSL refuses a null key even of length 0).
const std::uint8_t* nonnull(ByteView v) {
  static const std::uint8_t empty = 0;
  return v.empty() ? &empty : v.data();
}

template <std::size_t N>
SecretArray<N> hmac(const EVP_MD* md, ByteView key, ByteView data) {
  SecretArray<N> out;
  unsigned int len = 0;
  if (HMAC(md, nonnull(key), static_cast<int>(key.size()), nonnull(data), data.size(), out.data(), &len) ==
          nullptr ||
      len != N)
    std::abort();  // only an allocation failure gets here; a wrong MAC must never be returned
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

SecretArray<32> hmac_sha256(ByteView key, ByteView data) { return hmac<32>(EVP_sha256(), key, data); }
SecretArray<64> hmac_sha512(ByteView key, ByteView data) { return hmac<64>(EVP_sha512(), key, data); }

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
