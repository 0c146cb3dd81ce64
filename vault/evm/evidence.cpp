/*
 * Builds, signs and verifies evidence digests, which bind a label and a payload to an account's
 * EVM key. Signing and verifying both go through evidence_digest, so they share its bounds and
 * byte layout, and a change there invalidates signatures already made. Verification accepts one
 * exact text form, recovers the public key from the signature and compares its address with the
 * expected one.
 */
#include "vault/evm/evidence.hpp"

#include <cstring>

#include "vault/crypto/keccak.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/evm/evm.hpp"

namespace velk {
namespace {

Err<VaultError> evidence_signing_error() { return Err{VaultError(VaultError::Kind::Signing)}; }

bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

Result<crypto::Digest32, VaultError> evidence_digest(std::string_view label, ByteView payload) {
  // Printable ASCII only (0x20..0x7E) and no space at either end: the label equals its trimmed form.
  if (label.empty() || label.size() > kEvidenceLabelMax) return evidence_signing_error();
  // Spaces inside the label pass, but control characters and bytes of multi-byte UTF-8, such as
  // 0xC3, are refused.
  for (char c : label) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return evidence_signing_error();
  }
  if (label.front() == ' ' || label.back() == ' ') return evidence_signing_error();
  if (payload.empty() || payload.size() > kEvidencePayloadMax) return evidence_signing_error();

  crypto::Keccak256 h;
  h.update(as_bytes(crypto::labels::kEvidenceDomainTag));
  // A zero separator, then the label length in big-endian order: a 5-byte label gives 00 00 05.
  // The lengths fix where label and payload begin, so "ab" with "c" and "a" with "bc" feed
  // different bytes to the hash.
  const std::uint8_t label_len[3] = {0x00, static_cast<std::uint8_t>(label.size() >> 8),
                                     static_cast<std::uint8_t>(label.size())};
  h.update(ByteView(label_len, 3));
  h.update(as_bytes(label));
  std::uint8_t payload_len[8];
  const std::uint64_t n = payload.size();
  // Most significant byte first: the largest payload, 65536 bytes, gives 00 00 00 00 00 01 00 00.
  for (int i = 0; i < 8; ++i) payload_len[i] = static_cast<std::uint8_t>(n >> (56 - 8 * i));
  h.update(ByteView(payload_len, 8));
  h.update(payload);
  return h.finish();
}

Result<std::string, VaultError> sign_evidence_digest(const UnlockedVault& vault, std::string_view label,
                                                     ByteView payload) {
  auto key = eth_signing_key(vault.secret.view(), vault.active_index);
  // A key failure is passed on unchanged as KeyDerivation, and it takes precedence over a bad
  // label or payload because the key is fetched first.
  if (!key.ok()) return Err{key.error()};
  auto digest = evidence_digest(label, payload);
  if (!digest.ok()) return Err{digest.error()};
  auto sig = key->sign_recoverable(*digest);
  if (!sig.ok()) return evidence_signing_error();
  Bytes out(sig->rs.begin(), sig->rs.end());
  // The 64 bytes of r and s plus this one make 65, hence 130 digits. The id is stored as it is,
  // without the offset of 27 used by some Ethereum signatures, and the verifier refuses values of
  // 4 and above.
  out.push_back(static_cast<std::uint8_t>(sig->recovery_id));
  return "0x" + to_hex(out);
}

std::string lowercase_signature_hex(std::string_view hex130) {
  std::string out(hex130);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Status<VaultError> verify_evidence_signature(std::string_view label, ByteView payload, std::string_view signature,
                                             std::string_view expected_address) {
  // 1. The expected address in lower-case "0x" form.
  if (expected_address.size() != 42 || expected_address.substr(0, 2) != "0x") return evidence_signing_error();
  // Mixed-case EIP-55 text is refused here; the final comparison is against lower-case text and
  // could not match it.
  for (char c : expected_address.substr(2))
    if (!is_lower_hex_digit(c)) return evidence_signing_error();
  // 2. "0x" and exactly 130 digits.
  if (signature.size() < 2 || signature.substr(0, 2) != "0x" || signature.size() != 132) {
    return evidence_signing_error();
  }
  // 3. Lower case only, 65 bytes.
  const std::string_view digits = signature.substr(2);
  // Lowering changes the copy if there is an upper-case digit, so inequality means the text was
  // not in its single accepted form.
  if (lowercase_signature_hex(digits) != digits) return evidence_signing_error();
  auto bytes = from_hex(digits);
  if (!bytes || bytes->size() != 65) return evidence_signing_error();
  // 4. A valid signature already in low-S form.
  crypto::CompactSignature rs{};
  std::memcpy(rs.data(), bytes->data(), 64);
  // For a valid (r, s) the pair (r, n - s) is valid too, n being the curve order. Accepting only
  // the low half leaves one form per signature.
  if (!crypto::ecdsa_signature_parses(rs) || !crypto::ecdsa_is_low_s(rs)) return evidence_signing_error();
  // 5. Recovery id below 4.
  const std::uint8_t v = (*bytes)[64];
  if (v >= 4) return evidence_signing_error();
  // 6. The digest (its own refusal).
  auto digest = evidence_digest(label, payload);
  if (!digest.ok()) return Err{digest.error()};
  // 7. Recover the signer.
  auto public_key = crypto::ecdsa_recover(*digest, rs, v);
  if (!public_key) return evidence_signing_error();
  // 8. Same address, byte for byte.
  if (eth_address_of_key(*public_key) != expected_address) return evidence_signing_error();
  return ok_status;
}

}  // namespace velk
