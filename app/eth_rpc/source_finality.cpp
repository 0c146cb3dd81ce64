/*
 * Decides whether a mined transaction is final by combining a few JSON-RPC replies with pure
 * checks. evm_source_finality drives the order: the receipt is matched to the block at its height,
 * that block must list the transaction, then the finalized tag or the confirmation count gives the
 * verdict, and a second reading of the receipt confirms it. The first failing step ends the check
 * with its error, whereas "not yet final" is a successful result of the pending kind. The check
 * functions do no network calls and take plain values, so they can be run on their own.
 */
#include "app/eth_rpc/source_finality.hpp"

#include <utility>

#include "app/eth_rpc/rpc_client.hpp"

namespace velk::eth_rpc {
namespace {

// Decimal digits (at least one) that fit 128 bits; the receipt reader writes them canonical.
std::optional<U128> receipt_block_number(std::string_view digits) {
  // Without this an empty text would skip the loop and count as block 0.
  if (digits.empty()) return std::nullopt;
  U128 value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so value * 10 + digit cannot overflow. With a maximum of 255, for
    // example, 25 followed by 5 passes since (255 - 5) / 10 is 25, but 25 followed by 6 is refused
    // since (255 - 6) / 10 is 24.
    if (value > (kU128Max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string block_quantity(U128 value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The loop below writes nothing for zero, which would leave a bare "0x".
  if (value == 0) return "0x0";
  std::string reversed;
  while (value != 0) {
    // Takes the lowest four bits first, so the digits come out backwards: 26 gives "a", then "1",
    // and the reversed copy reads "0x1a".
    reversed.push_back(kDigits[static_cast<unsigned>(value & 0xF)]);
    value >>= 4;
  }
  return "0x" + std::string(reversed.rbegin(), reversed.rend());
}

Result<U128> source_block_of(const std::optional<EthReceipt>& receipt) {
  if (!receipt) return err(text::kSourceNotMined);
  auto number = receipt_block_number(receipt->block_number);
  if (!number) return err(text::kReceiptBlockNotDecimal);
  return *number;
}

namespace {

Result<Json> finality_call(const app::Services& services, const RpcEndpointChoice& endpoints, std::string_view method,
                           Json params) {
  return eth_rpc_call(services, method, params, endpoints.token, endpoints.override_url);
}

}  // namespace

Result<std::uint64_t> required_finality_confirmations(std::uint64_t chain_id) {
  if (chain_id != 1 && chain_id != 137) return err(text::kFinalityUndefinedPrefix + std::to_string(chain_id));
  return kFinalityConfirmations;
}

Result<std::uint64_t> check_finality_bounds(U128 source_block, U128 head_block) {
  // Must precede the subtraction, which is unsigned and would wrap to a huge span.
  if (head_block < source_block) return err(text::kHeadBehind);
  const U128 span = head_block - source_block;
  // The largest span itself is refused too, because the block counts as its own first confirmation
  // and the added 1 would no longer fit 64 bits.
  if (span >= U128{UINT64_MAX}) return err(text::kCountBounds);
  return static_cast<std::uint64_t>(span) + 1;
}

Result<EvmSourceFinality> check_finality_by_finalized_tag(U128 source_block, std::string_view block_hash,
                                                          U128 finalized_block) {
  // A finalized head at or above the source block is enough: at equal heights the count is 1 and
  // the result is final. The 12 confirmations play no part in this rule.
  if (finalized_block < source_block) {
    return EvmSourceFinality{EvmFinalityPending{
        "Source transaction is mined in block " + u128_to_decimal(source_block) +
        " and is waiting for the authoritative finalized head (currently " + u128_to_decimal(finalized_block) + ")."}};
  }
  auto count = check_finality_bounds(source_block, finalized_block);
  if (!count) return err(std::move(count).error());
  return EvmSourceFinality{EvmFinalityFinal{u128_to_decimal(source_block), std::string(block_hash), kFinalizedTagMethod,
                                            u128_to_decimal(finalized_block), *count}};
}

Result<EvmSourceFinality> check_finality_by_confirmations(std::uint64_t chain_id, U128 source_block,
                                                          std::string_view block_hash, U128 head_block) {
  auto required = required_finality_confirmations(chain_id);
  if (!required) return err(std::move(required).error());
  auto count = check_finality_bounds(source_block, head_block);
  if (!count) return err(std::move(count).error());
  // With the source in block 100, head 110 gives 11 of 12 and is pending, while head 111 gives 12
  // and is final.
  if (*count < *required) {
    return EvmSourceFinality{EvmFinalityPending{"Source transaction is mined in block " +
                                                u128_to_decimal(source_block) + " and has " + std::to_string(*count) +
                                                "/" + std::to_string(*required) + " confirmations."}};
  }
  return EvmSourceFinality{EvmFinalityFinal{u128_to_decimal(source_block), std::string(block_hash),
                                            kHeadConfirmationsMethod, u128_to_decimal(head_block), *count}};
}

Status<> require_canonical_source_block(const std::optional<EthReceipt>& receipt, const RpcBlock& block) {
  auto source = source_block_of(receipt);
  if (!source) return err(std::move(source).error());
  // The hashes are compared as text, which works because both readers write "0x" and lower-case
  // digits. The receipt can be dereferenced here since source_block_of has already refused a
  // missing one.
  if (*source != block.number || receipt->block_hash != block.hash) return err(text::kSourceNotCanonical);
  return ok_status;
}

Status<> require_source_block_lists(const Json& block_reply, std::string_view tx_hash) {
  // The caller's hash may come in upper case or without "0x"; the list lookup expects the
  // canonical text.
  auto canonical = decode_prefixed_hex(tx_hash, "transaction hash");
  if (!canonical) return err(std::move(canonical).error());
  if (!rpc_block_lists_transaction(block_reply, *canonical)) return err(text::kSourceNotListed);
  return ok_status;
}

Status<> require_same_source_receipt(const std::optional<EthReceipt>& earlier, const std::optional<EthReceipt>& fresh) {
  // Two missing receipts are an error, not a match.
  if (!earlier || !fresh) return err(text::kSourceNotMined);
  if (earlier->outcome != fresh->outcome || earlier->block_number != fresh->block_number ||
      earlier->block_hash != fresh->block_hash)
    return err(text::kReceiptChanged);
  return ok_status;
}

Result<EvmSourceFinality> evm_source_finality(const app::Services& services, const RpcEndpointChoice& endpoints,
                                              std::string_view tx_hash, std::uint64_t chain_id,
                                              const std::optional<EthReceipt>& receipt) {
  // Refuses other chains before any network call. The finalized-tag rule takes no chain id, so
  // this is the only place that keeps it to the supported chains.
  if (auto defined = required_finality_confirmations(chain_id); !defined) return err(std::move(defined).error());
  auto source = source_block_of(receipt);
  if (!source) return err(std::move(source).error());

  // The second parameter, false, asks for transaction hashes instead of whole transaction objects.
  auto source_reply =
      finality_call(services, endpoints, "eth_getBlockByNumber", Json::array({block_quantity(*source), false}));
  if (!source_reply) return err(std::move(source_reply).error());
  auto source_block = parse_rpc_block(*source_reply, text::kSourceBlockLabel);
  if (!source_block) return err(std::move(source_block).error());
  if (auto canonical = require_canonical_source_block(receipt, *source_block); !canonical)
    return err(std::move(canonical).error());
  if (auto listed = require_source_block_lists(*source_reply, tx_hash); !listed) return err(std::move(listed).error());

  // No fallback on a transport failure: only the node's own word that it lacks the tag switches
  // to counting confirmations.
  auto finalized_reply = finality_call(services, endpoints, "eth_getBlockByNumber", Json::array({"finalized", false}));
  if (!finalized_reply) return err(std::move(finalized_reply).error());
  // A placeholder only: both branches below either assign it or return.
  Result<EvmSourceFinality> decided = err(std::string());
  // Any other error reply stays in this branch, where parse_rpc_block finds no block to read and
  // the check fails instead of moving to the weaker rule.
  if (!finalized_tag_unsupported(*finalized_reply)) {
    auto finalized = parse_rpc_block(*finalized_reply, text::kFinalizedBlockLabel);
    if (!finalized) return err(std::move(finalized).error());
    decided = check_finality_by_finalized_tag(*source, receipt->block_hash, finalized->number);
  } else {
    auto head_reply = finality_call(services, endpoints, "eth_blockNumber", Json::array());
    if (!head_reply) return err(std::move(head_reply).error());
    // eth_rpc_result_string does not check the envelope, unlike parse_rpc_block in the other
    // branch.
    if (auto envelope = check_eth_rpc_envelope(*head_reply); !envelope) return err(std::move(envelope).error());
    auto head_text = eth_rpc_result_string(*head_reply);
    if (!head_text) return err(std::move(head_text).error());
    auto head = parse_evm_quantity(*head_text, text::kHeadLabel);
    if (!head) return err(std::move(head).error());
    // "0x0" is a valid quantity, so the reader lets it through and zero has to be refused here.
    if (*head == 0) return err(text::kZeroHead);
    decided = check_finality_by_confirmations(chain_id, *source, receipt->block_hash, *head);
  }
  if (!decided) return decided;

  auto fresh_reply =
      finality_call(services, endpoints, "eth_getTransactionReceipt", Json::array({std::string(tx_hash)}));
  if (!fresh_reply) return err(std::move(fresh_reply).error());
  auto fresh = parse_eth_receipt(*fresh_reply, tx_hash);
  if (!fresh) return err(std::move(fresh).error());
  // Runs for a pending verdict as well, so a caller is not told to wait on a receipt that has
  // already changed.
  if (auto same = require_same_source_receipt(receipt, *fresh); !same) return err(std::move(same).error());
  return decided;
}

}  // namespace velk::eth_rpc
