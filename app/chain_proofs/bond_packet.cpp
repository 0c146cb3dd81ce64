/*
 * Rebuilds the transaction bytes a bond has to carry and accepts a received packet when it matches
 * them exactly. The check has two layers: the JSON wrapper is parsed, written out again and
 * compared as text, then the decoded data is compared with protobuf bytes encoded here from the
 * settings and the locator. The received protobuf is not decoded, so an extra, missing or
 * reordered field simply shows up as a byte difference.
 */
#include "app/chain_proofs/bond_packet.hpp"

#include <algorithm>

#include "base/common/decimal.hpp"
#include "base/proto/wire.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/join_records.hpp"

namespace velk::chain_proofs {
namespace {

constexpr std::string_view kStakingDelegate = "/cosmos.staking.v1beta1.MsgDelegate";
constexpr std::string_view kLavaDelegate = "/lavanet.lava.dualstaking.MsgDelegate";

// The key is the whole tag byte, field number times 8 plus wire type 2: 0x0A is field 1, 0x12
// field 2, 0x1A field 3, 0x22 field 4 and 0x2A field 5.
void put_field(Bytes& out, std::uint8_t key, std::string_view text) { proto::put_length_delimited_field(key, as_bytes(text), out); }
void put_field(Bytes& out, std::uint8_t key, const Bytes& bytes) { proto::put_length_delimited_field(key, bytes, out); }

// The four-iterator form also compares lengths, so a packet that merely starts with the expected
// bytes does not match.
bool same_bytes(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

}  // namespace

std::optional<intake::BondHost> bond_host_validator(const settings::Settings& settings, std::string_view host_id) {
  return intake::bond_host_defaults(settings, host_id);
}

Result<Bytes> expected_bond_packet_data(const settings::Settings& settings, std::string_view host_id,
                                        std::string_view host_account, std::string_view validator,
                                        std::string_view amount) {
  const auto host = bond_host_validator(settings, host_id);
  if (!host) return err("unsupported bond host");
  if (validator != host->validator) return err("bond validator changed");
  // The parse is a gate and its number is dropped: the amount goes into the coin as the text
  // given, so a noncanonical spelling would change the bytes.
  if (auto principal = bridge_delivery::receipt_decimal_text(parse_canonical_u128(amount, "principal", true)); !principal)
    return err(std::move(principal).error());

  // Built from the inside out, because a length-delimited field needs its finished content: coin,
  // delegation, Any, then the transaction with one message.
  Bytes coin;
  put_field(coin, 0x0A, host->staking_denom);
  put_field(coin, 0x12, amount);
  Bytes delegation;
  // The two messages number their fields differently: the validator is field 5 and the coin field
  // 4 for Lava, against fields 2 and 3 otherwise. The type URL chosen below has to follow the same
  // test.
  if (host->delegation == intake::BondDelegation::LavaDualStaking) {
    put_field(delegation, 0x0A, host_account);
    put_field(delegation, 0x12, settings.lava_bond_provider);
    put_field(delegation, 0x1A, "*");
    put_field(delegation, 0x22, coin);
    put_field(delegation, 0x2A, validator);
  } else {
    put_field(delegation, 0x0A, host_account);
    put_field(delegation, 0x12, validator);
    put_field(delegation, 0x1A, coin);
  }
  Bytes any;
  put_field(any, 0x0A, host->delegation == intake::BondDelegation::LavaDualStaking ? kLavaDelegate : kStakingDelegate);
  put_field(any, 0x12, delegation);
  Bytes tx;
  put_field(tx, 0x0A, any);
  return tx;
}

Status<> verify_bond_packet(const settings::Settings& settings, ByteView packet, std::string_view host_id, const Json& locator) {
  const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
  auto parsed = parse_json(text);
  if (!parsed) return err("invalid bond packet JSON");
  const Json& object = *parsed;
  if (!object.is_object()) return err("invalid bond packet");
  const Json* type = json_member(object, "type");
  // Three members in total, with type, data and memo each required by name, leaves no room for a
  // fourth.
  if (object.size() != 3 || type == nullptr || !type->is_string() ||
      type->get_ref<const std::string&>() != "TYPE_EXECUTE_TX")
    return err("bond packet must execute exactly one transaction");
  auto data = join_text_field(object, "data");
  if (!data) return err(std::move(data).error());
  const Json* memo = json_member(object, "memo");
  if (memo == nullptr || !memo->is_string()) return err("bond packet memo missing");
  const std::string& memo_text = memo->get_ref<const std::string&>();

  // Rebuilding the text fixes member order, spacing and escapes. A space after a colon or a
  // repeated key fails here even though the parsed values look right.
  std::string canonical = R"({"type":"TYPE_EXECUTE_TX","data":)";
  canonical += chain_json_text(Json(*data));
  canonical += R"(,"memo":)";
  canonical += chain_json_text(*memo);
  canonical += '}';
  if (canonical != text) return err("noncanonical bond packet");
  if (memo_text != kBondCapitalMemo) return err("bond packet capital owner changed");

  auto transaction = decode_receipt_base64(*data);
  if (!transaction) return err(std::move(transaction).error());
  auto host_account = join_text_field(locator, "host_account");
  if (!host_account) return err(std::move(host_account).error());
  auto validator = join_text_field(locator, "validator");
  if (!validator) return err(std::move(validator).error());
  auto amount = join_text_field(locator, "amount");
  if (!amount) return err(std::move(amount).error());
  // The locator supplies account, validator and amount, but the validator must also equal the
  // configured one, so a locator cannot choose its own.
  auto expected = expected_bond_packet_data(settings, host_id, *host_account, *validator, *amount);
  if (!expected) return err(std::move(expected).error());
  if (!same_bytes(*transaction, *expected)) return err("bond packet amount, owner, validator or provider differs");
  return ok_status;
}

Result<std::string> bond_attribute(const ReceiptAttributes& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return err("bond proof " + std::string(name) + " missing");
  return found->second;
}

}  // namespace velk::chain_proofs
