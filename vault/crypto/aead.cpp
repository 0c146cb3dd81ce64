/*
 * Encrypts and decrypts whole buffers with AES-256-GCM through OpenSSL's EVP interface. Both
 * directions check sizes, set key and nonce, feed the associated data, then the text, and finish
 * with the tag: sealing reads it out after the final step, opening supplies it before. The caller
 * must never use a nonce twice under one key, since GCM then loses both secrecy and integrity.
 */
#include "vault/crypto/aead.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace velk::crypto {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP takes lengths as int, so larger sizes are refused before the casts below could overflow.
bool sizes_ok(ByteView key, ByteView nonce, ByteView aad, std::size_t data_len) {
  return key.size() == kAesGcmKeySize && nonce.size() == kAesGcmNonceSize && aad.size() <= INT_MAX &&
         data_len <= INT_MAX - 32;
}

}  // namespace

Result<Bytes, AeadError> aes256gcm_seal(ByteView key, ByteView nonce, ByteView associated_data,
                                        ByteView plaintext) {
  if (!sizes_ok(key, nonce, associated_data, plaintext.size())) return Err{AeadError::BadInput};
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Err{AeadError::Internal};
  int len = 0;
  // Room for ciphertext and tag in one buffer: 5 bytes of plaintext give 21, an empty plaintext
  // gives the 16-byte tag alone.
  Bytes out(plaintext.size() + kAesGcmTagSize);
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
    return Err{AeadError::Internal};
  // A null output pointer marks the input as associated data: authenticated, not encrypted. It
  // must come before the text.
  if (!associated_data.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, associated_data.data(), static_cast<int>(associated_data.size())) != 1)
    return Err{AeadError::Internal};
  int written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
      return Err{AeadError::Internal};
    written = len;
  }
  // GCM adds no bytes here, but this call completes the tag, so it must precede the tag read.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) return Err{AeadError::Internal};
  written += len;
  if (static_cast<std::size_t>(written) != plaintext.size()) return Err{AeadError::Internal};
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize),
                          out.data() + plaintext.size()) != 1)
    return Err{AeadError::Internal};
  return out;
}

Result<SecretBytes, AeadError> aes256gcm_open(ByteView key, ByteView nonce, ByteView associated_data,
                                              ByteView sealed) {
  // The tag-size test comes first so that the subtraction below cannot wrap; 21 sealed bytes leave
  // 5 of ciphertext.
  if (sealed.size() < kAesGcmTagSize || !sizes_ok(key, nonce, associated_data, sealed.size()))
    return Err{AeadError::BadInput};
  const std::size_t ct_len = sealed.size() - kAesGcmTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Err{AeadError::Internal};
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
    return Err{AeadError::Internal};
  if (!associated_data.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated_data.data(), static_cast<int>(associated_data.size())) != 1)
    return Err{AeadError::Internal};
  SecretBytes out(ct_len);
  int written = 0;
  if (ct_len != 0) {
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(ct_len)) != 1)
      return Err{AeadError::Internal};
    written = len;
  }
  // The final step compares against this tag, so it must be set by then. The cast only satisfies
  // the call's void pointer; the tag is not modified.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize),
                          const_cast<std::uint8_t*>(sealed.data() + ct_len)) != 1)
    return Err{AeadError::Internal};
  std::uint8_t tail[16];
  // Until this succeeds the bytes in out are unverified and must not be released. Only this
  // failure means a bad tag; the other cipher errors are Internal.
  if (EVP_DecryptFinal_ex(ctx.get(), tail, &len) != 1) return Err{AeadError::Authentication};  // out wiped
  written += len;
  if (static_cast<std::size_t>(written) != ct_len) return Err{AeadError::Internal};
  return out;
}

}  // namespace velk::crypto
