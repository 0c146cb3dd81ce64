/*
 * Turns one typed intent into signed Cosmos transaction bytes, and signs plain messages with the
 * same account key. Checking, real signing and simulation all pass through prepare, which applies
 * the chain gate, derives the active account's key and gets the messages for the address of that
 * key. The fee is then added, and sign_cosmos_tx_direct encodes, hashes and signs. A failed step
 * returns at once, so a partly accepted request yields no bytes.
 */
#include "vault/cosmos/transaction.hpp"

#include <algorithm>

#include "base/hash/hash.hpp"
#include "base/common/overloaded.hpp"
#include "base/proto/wire.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos {
namespace {

constexpr std::uint64_t kSignModeDirect = 1;

VaultError signing_error() { return VaultError(VaultError::Kind::Signing); }


Bytes encode_any(const Any& any) {
  proto::Writer w;
  w.string(1, any.type_url).bytes(2, any.value);
  return w.take();
}

Bytes encode_coin(const Coin& coin) {
  proto::Writer w;
  w.string(1, coin.denom).string(2, coin.amount);
  return w.take();
}

// Each message becomes its own entry of repeated field 1, in vector order, which is the order the
// chain runs them in.
Bytes encode_body(const std::vector<Any>& messages, std::string_view memo) {
  proto::Writer w;
  for (const Any& message : messages) w.message(1, encode_any(message));
  w.string(2, memo);
  return w.take();
}

// Built from the inside out, since each nested message is handed to its parent as finished bytes.
// There is one signer entry, matching the one signature that sign_cosmos_tx_direct appends.
Bytes encode_auth_info(const crypto::CompressedPublicKey& public_key, std::uint64_t sequence, const Fee& fee) {
  proto::Writer key;
  key.bytes(1, public_key);
  proto::Writer single;
  single.varint(1, kSignModeDirect);
  proto::Writer mode_info;
  mode_info.message(1, single.bytes());
  proto::Writer signer_info;
  signer_info.message(1, encode_any(Any{std::string(kSecp256k1PubKeyTypeUrl), key.take()}))
      .message(2, mode_info.bytes())
      .varint(3, sequence);
  proto::Writer fee_writer;
  fee_writer.message(1, encode_coin(fee.amount)).varint(2, fee.gas_limit);
  // Field 3 of the SDK's Fee, the payer, is not written, so the first signer pays unless a granter
  // is named here.
  if (fee.granter) fee_writer.string(4, *fee.granter);
  proto::Writer auth_info;
  auth_info.message(1, signer_info.bytes()).message(2, fee_writer.bytes());
  return auth_info.take();
}

// Steps shared by the real and the simulation transaction: gate, key, signer, messages, fee
// denomination.
struct Prepared {
  crypto::Secp256k1PrivateKey key;
  crypto::CompressedPublicKey public_key;
  std::vector<Any> messages;
};

// The gate runs first, so an intent refused for its chain never causes a key to be derived. The
// signer address comes from the derived key and not from the caller, which ties the messages to
// the account that signs them.
Result<Prepared, VaultError> prepare(const UnlockedVault& vault, const SigningIntent& intent, std::string_view prefix,
                                     std::string_view chain_id, std::string_view fee_denom,
                                     const MessagePolicy& policy) {
  if (!chain_gate_allows(intent, prefix, chain_id)) return Err{signing_error()};
  auto key = cosmos_signing_key(vault.secret.view(), vault.active_index);
  if (!key) return Err{key.error()};
  const crypto::CompressedPublicKey public_key = key->public_key_compressed();
  auto signer = encode_bech32_account(account_id_of(public_key), prefix);
  if (!signer) return Err{signer.error()};
  auto messages = build_allowed_messages(intent, *signer, chain_id, policy);
  if (!messages) return Err{messages.error()};
  if (!is_accepted_denom(fee_denom)) return Err{signing_error()};
  return Prepared{std::move(*key), public_key, std::move(*messages)};
}

}  // namespace

// The visit prefers an exact lambda to the generic one, so a kind with no entry of its own passes
// here on any chain and is left to build_allowed_messages. A new kind that belongs to one chain
// needs its own entry.
bool chain_gate_allows(const SigningIntent& intent, std::string_view prefix, std::string_view chain_id) {
  auto on = [&](std::string_view p, std::string_view c) { return prefix == p && chain_id == c; };
  return std::visit(
      Overloaded{
          [&](const signing::GovernanceVote&) { return on("akash", "akashnet-2"); },
          [&](const signing::AxelarGovernanceVote&) { return on("axelar", "axelar-dojo-1"); },
          [&](const signing::IcaGovernanceVote&) { return on("sorvat", "sorvat-1"); },
          [&](const signing::VenueJoin&) { return on("sorvat", "sorvat-1"); },
          [&](const signing::VenueMigrationWithdraw&) { return on("sorvat", "sorvat-1"); },
          [&](const signing::VenueMigrationConvert&) { return on("sorvat", "sorvat-1"); },
          [&](const signing::VenueMigrationDeposit&) { return on("sorvat", "sorvat-1"); },
          [&](const signing::IbcTransfer& t) {
            // Only a transfer with a packet memo is tied to a chain: on "akash" and "akashnet-2"
            // it passes with an empty memo and is refused with any other.
            return t.packet_memo.empty() || on("velk", "velk") || on("sorvat", "sorvat-1");
          },
          [](const auto&) { return true; },
      },
      intent);
}

bool is_valid_chain_id(std::string_view chain_id) {
  if (chain_id.empty() || chain_id.size() > 50) return false;
  return std::all_of(chain_id.begin(), chain_id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// Body and auth info are encoded once and the same bytes go into both the SignDoc and the TxRaw; a
// difference between the two would make the signature fail on the chain. The chain id and account
// number are signed but not sent, so the verifier fills in its own and a signature made for
// another chain does not match.
Result<Bytes, VaultError> sign_cosmos_tx_direct(const crypto::Secp256k1PrivateKey& key,
                                                const crypto::CompressedPublicKey& public_key,
                                                const std::vector<Any>& messages, const Fee& fee,
                                                std::string_view chain_id, std::uint64_t account_number,
                                                std::uint64_t sequence, std::string_view memo) {
  const Bytes body = encode_body(messages, memo);
  const Bytes auth_info = encode_auth_info(public_key, sequence, fee);
  if (!is_valid_chain_id(chain_id)) return Err{signing_error()};
  proto::Writer sign_doc;
  sign_doc.bytes(1, body).bytes(2, auth_info).string(3, chain_id).varint(4, account_number);
  auto signature = key.sign(crypto::sha256(sign_doc.bytes()));
  if (!signature) return Err{signing_error()};
  proto::Writer tx_raw;
  tx_raw.bytes(1, body).bytes(2, auth_info).repeated_bytes(3, *signature);
  return tx_raw.take();
}

namespace {

// The fee of `params`, its granter (when one is named) a bech32 account identifier.
Result<Fee, VaultError> fee_of(const requests::SignParams& params) {
  Fee fee{Coin{params.fee_denom, u128_to_decimal(params.fee_amount)}, params.gas_limit, std::nullopt};
  // A granter that is present but empty counts as none, and encode_auth_info then leaves its field
  // out.
  if (params.fee_granter && !params.fee_granter->empty()) {
    if (!is_bech32_account_identifier(*params.fee_granter)) return Err{signing_error()};
    fee.granter = *params.fee_granter;
  }
  return fee;
}

}  // namespace

// Runs the same prepare and fee_of as the signing path, key derivation included, and drops the
// result. The chain id is tested here because the signing path tests it in sign_cosmos_tx_direct,
// which is not reached from here; a rule added there must be added here too.
Status<VaultError> check_cosmos_tx(const UnlockedVault& vault, const SigningIntent& intent, std::string_view prefix,
                                   const requests::SignParams& params, const MessagePolicy& policy) {
  auto prepared = prepare(vault, intent, prefix, params.chain_id, params.fee_denom, policy);
  if (!prepared) return Err{prepared.error()};
  auto fee = fee_of(params);
  if (!fee) return Err{fee.error()};
  if (!is_valid_chain_id(params.chain_id)) return Err{signing_error()};
  return ok_status;
}

Result<Bytes, VaultError> build_signed_cosmos_tx(const UnlockedVault& vault, const SigningIntent& intent,
                                                 std::string_view prefix, const requests::SignParams& params,
                                                 const MessagePolicy& policy) {
  auto prepared = prepare(vault, intent, prefix, params.chain_id, params.fee_denom, policy);
  if (!prepared) return Err{prepared.error()};
  auto fee = fee_of(params);
  if (!fee) return Err{fee.error()};
  return sign_cosmos_tx_direct(prepared->key, prepared->public_key, prepared->messages, *fee, params.chain_id,
                               params.account_number, params.sequence, params.memo);
}

Result<Bytes, VaultError> build_simulation_tx(const UnlockedVault& vault, const SigningIntent& intent,
                                              std::string_view prefix, const SimulationParams& params,
                                              const MessagePolicy& policy) {
  auto prepared = prepare(vault, intent, prefix, params.chain_id, params.fee_denom, policy);
  if (!prepared) return Err{prepared.error()};
  // The zero amount does not skip the denomination rule, which prepare has already applied.
  const Fee fee{Coin{params.fee_denom, "0"}, 0, std::nullopt};
  return sign_cosmos_tx_direct(prepared->key, prepared->public_key, prepared->messages, fee, params.chain_id,
                               params.account_number, params.sequence, "");
}

// Reads the same active_index as prepare, so the address belongs to the key that signs.
Result<std::string, VaultError> vault_cosmos_address(const UnlockedVault& vault) {
  auto id = cosmos_address_at(vault.secret.view(), vault.active_index);
  if (!id) return Err{id.error()};
  return encode_bech32_account(*id, kHomePrefix);
}

Result<MessageSignature, VaultError> sign_message_secp256k1(const UnlockedVault& vault, ByteView message) {
  auto secret = derive_cosmos_private_key(vault.secret.view(), vault.active_index);
  if (!secret) return Err{secret.error()};
  auto key = crypto::Secp256k1PrivateKey::from_bytes(secret->view());
  // Derived bytes that do not make a key count as a derivation failure; only the signature step
  // below reports Signing.
  if (!key) return Err{VaultError(VaultError::Kind::KeyDerivation)};
  auto signature = key->sign(crypto::sha256(message));
  if (!signature) return Err{signing_error()};
  return MessageSignature{*signature, key->public_key_compressed()};
}

}  // namespace velk::cosmos
