/*
 * Authenticates the payment half of a swap record by recomputing what the record claims.
 * verify_swap_authorization settles the form of the texts first, then compares the binding and the
 * stored transaction's fields, rebuilds the expected call data through vault_call_data, and last
 * ties the raw transaction to the owner, the payment hash and the SHA-256. The order matters,
 * because later steps slice and convert text whose form earlier steps have checked. A failed step
 * gives Corrupt without saying which one it was.
 */
#include "vault/swap_journal/swap_authorization.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/hash/hash.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

using AmountWord = std::array<std::uint8_t, 32>;

// A canonical decimal as a 256-bit big-endian word; nullopt from 2^256 on.
std::optional<AmountWord> decimal_word(std::string_view digits) {
  AmountWord word{};
  for (const char c : digits) {
    // Each digit multiplies the whole word by ten and adds itself, from the last byte up, so the
    // digits must have been checked before. In "300", 30 becomes 300: the last byte keeps 0x2c and
    // 1 is carried into the next.
    unsigned carry = static_cast<unsigned>(c - '0');
    for (auto byte = word.rbegin(); byte != word.rend(); ++byte) {
      const unsigned v = static_cast<unsigned>(*byte) * 10 + carry;
      *byte = static_cast<std::uint8_t>(v & 0xff);
      carry = v >> 8;
    }
    // A carry out of the first byte means the value needs more than 256 bits.
    if (carry != 0) return std::nullopt;
  }
  return word;
}

// "0x", then an even number (at least two) of lower-case hexadecimal digits.
bool is_raw_tx_text(std::string_view raw) {
  return raw.size() > 2 && raw.size() % 2 == 0 && raw.starts_with("0x") &&
         std::all_of(raw.begin() + 2, raw.end(), swap::detail::is_lower_hex_digit);
}

// The amount travels in the call data, so the transaction's own value must be "0". The nonce and
// the priority fee may be zero; the chain id, the maximum fee and the gas limit may not.
bool stored_tx_agrees(const EvmVaultSwapStoredTx& tx, const EvmVaultSwapBinding& binding) {
  return tx.chain_id == binding.chain_id && tx.nonce == binding.nonce && tx.to == binding.tx_to && tx.value == "0" &&
         is_canonical_decimal(tx.chain_id, true) && is_canonical_decimal(tx.max_fee_per_gas, true) &&
         is_canonical_decimal(tx.gas_limit, true) && is_canonical_decimal(tx.nonce, false) &&
         is_canonical_decimal(tx.max_priority_fee_per_gas, false);
}

}  // namespace

std::optional<Bytes> vault_call_data(ByteView call_data, const EvmVaultSwapBinding& binding) {
  // The fixed offsets below rely on this size: selector in bytes 0 to 3, pool word in 4 to 35,
  // amount in 36 to 67, digest in 68 to 99.
  if (call_data.size() != kVaultCallDataBytes) return std::nullopt;
  if (std::memcmp(call_data.data(), kVaultCallSelector, 4) != 0) return std::nullopt;
  if (std::any_of(call_data.begin() + 4, call_data.begin() + 16, [](std::uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  const auto pool = from_hex(swap::kPoolAddress.substr(2));
  if (!pool || !std::equal(pool->begin(), pool->end(), call_data.begin() + 16)) return std::nullopt;
  if (!is_canonical_decimal(binding.source_amount_base_units, true)) return std::nullopt;
  const auto amount = decimal_word(binding.source_amount_base_units);
  if (!amount || !std::equal(amount->begin(), amount->end(), call_data.begin() + 36)) return std::nullopt;
  // The last 32 bytes of the input are not compared here; the caller has to compare the whole
  // result with its call data.
  Bytes expected(call_data.begin(), call_data.begin() + 68);
  const auto digest = crypto::sha256(as_bytes(binding_text(binding)));
  expected.insert(expected.end(), digest.begin(), digest.end());
  return expected;
}

Status<EvmVaultSwapError> verify_swap_authorization(std::string_view pay_tx, std::string_view raw_tx,
                                                    std::string_view raw_tx_sha256, const EvmVaultSwapStoredTx& tx,
                                                    const EvmVaultSwapBinding& binding,
                                                    const EvmVaultSwapAuthorization& authorization) {
  const auto authentic = [&] {
    if (!is_canonical_hex(pay_tx, 32, true, true)) return false;
    if (!is_raw_tx_text(raw_tx)) return false;
    if (!is_canonical_hex(raw_tx_sha256, 32, true, true)) return false;
    if (binding != authorization.binding) return false;
    if (authorization.schema != swap::kAuthorizationSchema || authorization.proof_kind != swap::kAuthorizationProofKind ||
        authorization.pay_tx != pay_tx || authorization.evidence_ref != binding_evidence_ref(binding)) {
      return false;
    }
    if (!stored_tx_agrees(tx, binding)) return false;
    if (!validate_evm_vault_swap_binding(binding)) return false;
    const auto evm_tx = stored_tx_to_evm_tx(tx);
    if (!evm_tx) return false;
    const auto call_data = vault_call_data(evm_tx->data, binding);
    if (!call_data || *call_data != evm_tx->data) return false;
    if (!verify_signed_eip1559_tx(*evm_tx, raw_tx, pay_tx, binding.owner)) return false;
    const auto raw_bytes = from_hex(raw_tx.substr(2));
    // The digest covers the decoded bytes, not their hexadecimal text.
    return raw_bytes && raw_tx_sha256 == "0x" + crypto::sha256_hex(*raw_bytes);
  };
  if (!authentic()) return Err{EvmVaultSwapError(EvmVaultSwapError::Kind::Corrupt)};
  return ok_status;
}

}  // namespace velk::swap_journal
