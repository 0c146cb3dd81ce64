#pragma once
// AES-256-GCM with a 12-byte nonce and a 16-byte tag APPENDED to the ciphertext
// (seal returns ciphertext || tag; open takes the same form). This is the layout of the sealed
// vault file's "ct".

#include <cstddef>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::crypto {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

enum class AeadError {
  BadInput,        // key not 32 bytes, nonce not 12 bytes, sealed text shorter than the tag
  Authentication,  // the tag does not verify (wrong key, altered nonce, data or tag)
  Internal,        // the cipher could not be set up
};

// ciphertext || tag; BadInput or Internal on failure.
Result<Bytes, AeadError> aes256gcm_seal(ByteView key, ByteView nonce, ByteView associated_data,
                                        ByteView plaintext);

// The plaintext, in a wiping container.
Result<SecretBytes, AeadError> aes256gcm_open(ByteView key, ByteView nonce, ByteView associated_data,
                                              ByteView sealed);

}  // namespace velk::crypto
