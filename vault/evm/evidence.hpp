#pragma once
// Evidence signatures: a recoverable secp256k1 signature by an account's EVM key over the
// Keccak-256 of domain tag || 0x00 || u16 label length || label || u64 payload length || payload.
// Journal records and vault-swap evidence texts carry them as "0x" + 130 lower-case hex digits
// (r || s || v, v the plain recovery id).

#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/hash/hash.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk {

inline constexpr std::size_t kEvidenceLabelMax = 128;
inline constexpr std::size_t kEvidencePayloadMax = 65536;

// Signing when the label (1..128 printable ASCII bytes, no surrounding white space) or the
// payload (1..65,536 bytes) is out of bounds.
Result<crypto::Digest32, VaultError> evidence_digest(std::string_view label, ByteView payload);

// Signs with the open vault's selected account.
Result<std::string, VaultError> sign_evidence_digest(const UnlockedVault& vault, std::string_view label,
                                                     ByteView payload);

// Succeeds when the signature recovers to expected_address (lower-case "0x" form); every refusal
// is Signing.
Status<VaultError> verify_evidence_signature(std::string_view label, ByteView payload, std::string_view signature,
                                             std::string_view expected_address);

// A copy with ASCII upper-case letters turned to lower case.
std::string lowercase_signature_hex(std::string_view hex130);

}  // namespace velk
