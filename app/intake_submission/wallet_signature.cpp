/*
 * Turns the parts of an intake request into one signed text, then packs text, signature and key
 * into the envelope that goes into the request body.
 */
#include "app/intake_submission/wallet_signature.hpp"

#include <utility>

#include "base/common/bytes.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/errors/vault_error.hpp"

namespace velk::intake_submission {

std::string intake_payload_text(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += '|';
    // The flag, not an empty `out`, decides on the separator, so an empty first part keeps its
    // place: "" and "a" give "|a".
    out += part;
    first = false;
  }
  return out;
}

Result<WalletSignature> sign_intake_payload(const UnlockedVault& vault, std::string_view domain,
                                            std::string_view sorvat_address, std::string payload) {
  // Signing reads `payload` through a byte view, so the string is moved into the envelope only
  // afterwards.
  auto signed_payload = vault_error_text(cosmos::sign_message_secp256k1(vault, as_bytes(payload)));
  if (!signed_payload) return err(std::move(signed_payload).error());
  WalletSignature out;
  out.domain = std::string(domain);
  out.sorvat_wallet_address = std::string(sorvat_address);
  out.payload = std::move(payload);
  out.signature = to_base64(signed_payload->signature);
  out.pubkey = to_base64(signed_payload->public_key);
  return out;
}

Json wallet_signature_json(const WalletSignature& signature) { return kWalletSignature.write(signature); }

}  // namespace velk::intake_submission
