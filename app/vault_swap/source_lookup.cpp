/*
 * Settles whether a node holds a journaled payment, and sends the journaled bytes again if it does
 * not. lookup_and_rebroadcast drives both steps: a non-null answer goes through
 * match_recovery_transaction, which compares it with the record and stops at the first error,
 * while a null answer leads to the broadcast. Both results, pending and accepted, are reached only
 * after a hash from the node has been compared with the record's pay_tx. Failures travel up as
 * error results.
 */
#include "app/vault_swap/source_lookup.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/eth_rpc/rpc_readers.hpp"
#include "base/common/decimal.hpp"

namespace velk::vault_swap {
namespace {

// The member as a string; absent, null or another type counts as omitted.
Result<std::string> member_text(const Json& object, std::string_view name) {
  const Json* value = json_member(object, name);
  if (value == nullptr || !value->is_string()) return err(text::kLookupOmitted + std::string(name));
  return value->get<std::string>();
}

// Parsing the address and writing it out again gives one spelling, so the caller can compare it
// with the record's text by plain string equality.
Result<std::string> member_address(const Json& object, std::string_view name) {
  auto raw = member_text(object, name);
  if (!raw) return err(std::move(raw).error());
  auto address = eth_rpc::parse_eth_address(*raw);
  if (!address) return err(std::move(address).error());
  return eth_rpc::eth_address_text(*address);
}

// One quantity member against its stored decimal text.
Status<> match_quantity(const Json& object, std::string_view name, std::string_view stored) {
  auto raw = member_text(object, name);
  if (!raw) return err(std::move(raw).error());
  auto value = eth_rpc::parse_evm_quantity(*raw, "transaction " + std::string(name));
  if (!value) return err(std::move(value).error());
  // The record stores decimal text and the node answers in hex, so the value is converted first:
  // "0x5208" matches a stored "21000".
  if (u128_to_decimal(*value) != stored) return err(text::kLookupMismatch);
  return ok_status;
}

Status<> match_text(const Json& object, std::string_view name, std::string_view stored) {
  auto raw = member_text(object, name);
  if (!raw) return err(std::move(raw).error());
  if (*raw != stored) return err(text::kLookupMismatch);
  return ok_status;
}

}  // namespace

Status<> match_recovery_transaction(const Json& transaction, const swap_journal::EvmVaultSwapRecord& record) {
  if (!transaction.is_object()) return err(text::kLookupNotObject);
  auto hash_text = member_text(transaction, "hash");
  if (!hash_text) return err(std::move(hash_text).error());
  auto hash = eth_rpc::decode_prefixed_hex(*hash_text, "transaction hash");
  if (!hash) return err(std::move(hash).error());
  auto from = member_address(transaction, "from");
  if (!from) return err(std::move(from).error());
  auto to = member_address(transaction, "to");
  if (!to) return err(std::move(to).error());
  // A contract creation, whose "to" is null, never gets this far: member_address has already
  // refused it as omitted.
  if (*hash != record.pay_tx || *from != record.binding.owner || *to != record.tx.to) return err(text::kLookupMismatch);

  const swap_journal::EvmVaultSwapStoredTx& tx = record.tx;
  if (auto s = match_text(transaction, "input", tx.data); !s) return s;
  // 0x2 is the EIP-1559 transaction type, the one that carries the two fee caps compared below.
  // This is a text comparison, so "0x02" is refused.
  if (auto s = match_text(transaction, "type", "0x2"); !s) return s;
  if (auto s = match_quantity(transaction, "chainId", tx.chain_id); !s) return s;
  if (auto s = match_quantity(transaction, "nonce", tx.nonce); !s) return s;
  if (auto s = match_quantity(transaction, "value", tx.value); !s) return s;
  if (auto s = match_quantity(transaction, "gas", tx.gas_limit); !s) return s;
  if (auto s = match_quantity(transaction, "maxFeePerGas", tx.max_fee_per_gas); !s) return s;
  return match_quantity(transaction, "maxPriorityFeePerGas", tx.max_priority_fee_per_gas);
}

Result<SourceLookup> lookup_and_rebroadcast(const eth_rpc::EthAccess& access, const swap_journal::EvmVaultSwapRecord& record) {
  auto lookup = access.call("eth_getTransactionByHash", Json::array({record.pay_tx}));
  if (!lookup) return err(std::move(lookup).error());
  auto known = eth_rpc::eth_rpc_result(*lookup);
  if (!known) return err(std::move(known).error());
  // Null is how a node says it knows no such transaction. One that is known but differs ends in an
  // error here and does not fall through to the broadcast.
  if (!known->is_null()) {
    if (auto matched = match_recovery_transaction(*known, record); !matched) return err(std::move(matched).error());
    return SourceLookup::pending;
  }
  auto sent = access.call("eth_sendRawTransaction", Json::array({record.raw_tx}));
  if (!sent) return err(std::move(sent).error());
  auto returned = eth_rpc::eth_rpc_result_string(*sent);
  if (!returned) return err(std::move(returned).error());
  auto hash = eth_rpc::decode_prefixed_hex(*returned, "broadcast transaction hash");
  if (!hash) return err(std::move(hash).error());
  // The request has already gone out by now, so an error from here does not prove that the node
  // ignored the bytes.
  if (*hash != record.pay_tx) return err(text::kRebroadcastOtherHash);
  return SourceLookup::accepted;
}

}  // namespace velk::vault_swap
