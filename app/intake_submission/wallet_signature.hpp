#pragma once
// The signed envelope of every intake request body ("wallet_signature"): a payload text of
// "|"-joined parts, signed with the active account's Cosmos key and named by its `sorvat` address.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::intake_submission {

inline constexpr const char* kSorvatPrefix = "sorvat";

struct WalletSignature {
  std::string domain;
  std::string sorvat_wallet_address;
  std::string payload;
  std::string signature;  // base64 (RFC 4648, padded) of r || s, 64 bytes
  std::string pubkey;     // base64 of the 33-byte compressed key
  bool operator==(const WalletSignature&) const = default;
};
inline constexpr auto kWalletSignature = record::define<WalletSignature>(
    "WalletSignature", record::required("domain", &WalletSignature::domain),
    record::required("sorvat_wallet_address", &WalletSignature::sorvat_wallet_address),
    record::required("payload", &WalletSignature::payload), record::required("signature", &WalletSignature::signature),
    record::required("pubkey", &WalletSignature::pubkey));

// The parts joined by "|", nothing else added.
std::string intake_payload_text(std::initializer_list<std::string_view> parts);

// The envelope of `payload` signed (RFC 6979, low-S, over its SHA-256) with the vault's current
// account; a signing failure is the vault error's text.
Result<WalletSignature> sign_intake_payload(const UnlockedVault& vault, std::string_view domain,
                                            std::string_view sorvat_address, std::string payload);

// The envelope as a JSON value (a request body writes it with its keys in byte order).
Json wallet_signature_json(const WalletSignature& signature);

}  // namespace velk::intake_submission
