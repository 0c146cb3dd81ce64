#pragma once
// Cosmos SDK transactions in SIGN_MODE_DIRECT, and the other Cosmos signatures of the vault.
//
// build_signed_cosmos_tx is the only way to real signed transaction bytes; the transaction journal
// is its one caller, so no signed Cosmos transaction exists that the journal has not seen. Each
// call derives the account key afresh and wipes it before returning.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "model/intents/signing.hpp"
#include "model/requests/sign_request.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::cosmos {

inline constexpr std::string_view kSecp256k1PubKeyTypeUrl = "/cosmos.crypto.secp256k1.PubKey";

struct Coin {
  std::string denom;
  std::string amount;  // decimal text
  bool operator==(const Coin&) const = default;
};

// One fee coin, the gas limit and an optional granter address.
struct Fee {
  Coin amount;
  std::uint64_t gas_limit = 0;
  std::optional<std::string> granter;
  bool operator==(const Fee&) const = default;
};

// What a simulation transaction is built with: no fee, no memo.
struct SimulationParams {
  std::string chain_id;
  std::string fee_denom;
  std::uint64_t account_number = 0;
  std::uint64_t sequence = 0;
};

// Whether this kind of intent may be signed under this prefix on this chain.
bool chain_gate_allows(const SigningIntent& intent, std::string_view prefix, std::string_view chain_id);

// 1 to 50 characters, each an ASCII letter, digit, '-', '.' or '_'.
bool is_valid_chain_id(std::string_view chain_id);

// Every rule of build_signed_cosmos_tx, nothing signed: run before the approval window so that a
// transaction the rules refuse is never shown for approval. Same errors.
Status<VaultError> check_cosmos_tx(const UnlockedVault& vault, const SigningIntent& intent, std::string_view prefix,
                                   const requests::SignParams& params, const MessagePolicy& policy);

// Gate, key, signer address, messages, fee denomination, fee (with granter), signature.
// Errors: Signing, KeyDerivation, AddressEncoding.
Result<Bytes, VaultError> build_signed_cosmos_tx(const UnlockedVault& vault, const SigningIntent& intent,
                                                 std::string_view prefix, const requests::SignParams& params,
                                                 const MessagePolicy& policy);

// The same transaction for a node's simulation: fee {fee_denom, "0"}, gas limit 0, no granter,
// empty memo, still signed with the real key, account number and sequence.
Result<Bytes, VaultError> build_simulation_tx(const UnlockedVault& vault, const SigningIntent& intent,
                                              std::string_view prefix, const SimulationParams& params,
                                              const MessagePolicy& policy);

// TxRaw {body, auth info, [r || s]} over the SHA-256 of the SignDoc, signed by `key`, whose
// compressed public key the caller already holds. Signing on a bad chain id.
Result<Bytes, VaultError> sign_cosmos_tx_direct(const crypto::Secp256k1PrivateKey& key,
                                                const crypto::CompressedPublicKey& public_key,
                                                const std::vector<Any>& messages, const Fee& fee,
                                                std::string_view chain_id, std::uint64_t account_number,
                                                std::uint64_t sequence, std::string_view memo);

// The selected account's address under the home prefix "velk".
Result<std::string, VaultError> vault_cosmos_address(const UnlockedVault& vault);

struct MessageSignature {
  crypto::CompactSignature signature{};     // r || s, low-S
  crypto::CompressedPublicKey public_key{};  // the selected account's Cosmos key
};

// ECDSA (RFC 6979, low-S) with the selected account's Cosmos key over SHA-256 of the message
// bytes exactly as given: no prefix, no length, no domain separation.
Result<MessageSignature, VaultError> sign_message_secp256k1(const UnlockedVault& vault, ByteView message);

}  // namespace velk::cosmos
