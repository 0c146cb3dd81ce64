/*
 * Turns one signing intent into the protobuf messages that may be signed for it, or refuses.
 * build_allowed_messages() picks a builder by the intent's type; the builder checks the fields
 * first, then encodes them in ascending field order and wraps the bytes in an Any with the
 * message's type URL. A failed check ends in refuse(), so no partly built list is returned. Only
 * the IBC transfer consults the policy and the chain id. The encoders append to a byte buffer and
 * hold no state between calls.
 */
#include "vault/cosmos/messages.hpp"

#include <algorithm>
#include <optional>

#include "base/json/json.hpp"
#include "base/common/overloaded.hpp"
#include "base/proto/wire.hpp"
#include "model/requests/eth_requests.hpp"
#include "vault/keys/bech32.hpp"
#include "base/common/text.hpp"

namespace velk::cosmos {
namespace {

using Messages = std::vector<Any>;
using Built = Result<Messages, VaultError>;

// Every refusal gives the same error kind, so the caller cannot tell which check failed.
Built refuse() { return Err{VaultError(VaultError::Kind::Signing)}; }

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_ascii_alnum(char c) { return is_lower_alnum(c) || (c >= 'A' && c <= 'Z'); }

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Bech32 with 1 to 255 data bytes whose human-readable part, as written, passes `prefix_ok`.
template <class PrefixRule>
bool is_bech32_with(std::string_view text, PrefixRule prefix_ok) {
  // The last '1' is the separator, since a human-readable part may itself contain that digit. The
  // prefix is tested before decoding, in the case it was written in: Bech32 permits an
  // all-capitals string, but a lower-case prefix rule rejects it.
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos || !prefix_ok(text.substr(0, separator))) return false;
  const auto decoded = bech32::decode(text);
  return decoded && !decoded->data.empty() && decoded->data.size() <= 255;
}

// all_of() holds for an empty range, so emptiness needs its own test.
bool is_lower_alnum_prefix(std::string_view prefix) {
  return !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), is_lower_alnum);
}

std::string decimal(U128 value) { return u128_to_decimal(value); }

Bytes coin(std::string_view denom, std::string_view amount) {
  proto::Writer w;
  w.string(1, denom).string(2, amount);
  return w.take();
}

Any any(std::string_view type_url, Bytes value) { return Any{std::string(type_url), std::move(value)}; }

std::string controller_port_of(std::string_view signer) { return "icacontroller-" + std::string(signer); }

// The legs' denominations in byte order equal the venue asset list (each exactly once).
template <class Leg>
bool legs_are_venue_assets(const std::vector<Leg>& legs) {
  // With equal sizes, a repeated denomination means another one is missing, and the comparison of
  // sorted names then fails. This relies on kVenueAssets being listed in byte order. Only the
  // views are sorted; the legs keep the order they came in.
  if (legs.size() != kVenueAssets.size()) return false;
  std::vector<std::string_view> denoms;
  denoms.reserve(legs.size());
  for (const auto& leg : legs) denoms.emplace_back(leg.denom);
  std::sort(denoms.begin(), denoms.end());
  return std::equal(denoms.begin(), denoms.end(), kVenueAssets.begin());
}

// Appends a length-delimited field: tag, length, bytes. Field 9 gives the tag 9 * 8 + 2 = 74. The
// tag is written as a single byte, which is a valid varint only for fields 1 to 15. Unlike
// put_proto_string(), it writes the field even when the content is empty, so a repeated element is
// not lost.
void put_embedded(Bytes& out, std::uint8_t field, const Bytes& embedded) {
  out.push_back(static_cast<std::uint8_t>(field * 8 + 2));
  proto::put_varint(out, embedded.size());
  out.insert(out.end(), embedded.begin(), embedded.end());
}

// ---- the kinds ---------------------------------------------------------------------------------

Built send(const signing::Send& s, std::string_view signer) {
  if (!is_bech32_account_identifier(s.to) || !is_accepted_denom(s.denom)) return refuse();
  proto::Writer w;
  w.string(1, signer).string(2, s.to).message(3, coin(s.denom, decimal(s.amount)));
  return Messages{any("/cosmos.bank.v1beta1.MsgSend", w.take())};
}

Built delegate(const signing::Delegate& d, std::string_view signer) {
  if (!is_bech32_account_identifier(d.validator) || !is_accepted_denom(d.denom)) return refuse();
  proto::Writer w;
  w.string(1, signer).string(2, d.validator).message(3, coin(d.denom, decimal(d.amount)));
  return Messages{any("/cosmos.staking.v1beta1.MsgDelegate", w.take())};
}

// The upper limit also lets vote() write the option as one raw byte, because values below 128 are
// their own varint.
bool is_vote_option(std::uint64_t option) { return option >= 1 && option <= 4; }

Built vote(std::uint64_t proposal_id, std::uint64_t option, std::string_view signer) {
  if (proposal_id == 0 || !is_vote_option(option)) return refuse();
  // 0x08 is the tag of field 1 as a varint and 0x18 further down that of field 3. Proposal 150
  // starts the message with the bytes 08 96 01.
  Bytes out{0x08};
  proto::put_varint(out, proposal_id);
  put_proto_string(out, 2, signer);
  out.push_back(0x18);
  out.push_back(static_cast<std::uint8_t>(option));
  return Messages{any("/cosmos.gov.v1.MsgVote", std::move(out))};
}

// Fields 1 to 5 shared by the ICA messages: signer, controller port, channel, signer again (the
// host-side owner), host account.
Bytes ica_head(std::string_view signer, std::string_view controller_port, std::string_view channel_id,
               std::string_view host_account) {
  Bytes out;
  put_proto_string(out, 1, signer);
  put_proto_string(out, 2, controller_port);
  put_proto_string(out, 3, channel_id);
  put_proto_string(out, 4, signer);
  put_proto_string(out, 5, host_account);
  return out;
}

Built ica_vote(const signing::IcaGovernanceVote& v, std::string_view signer) {
  if (v.channel_id.empty() || v.host_account.empty() || v.denom.empty() || v.proposal_id == 0 ||
      !is_vote_option(v.option)) {
    return refuse();
  }
  // The controller port is derived from the signer here, whereas the reward and send-home messages
  // take it from the intent.
  Bytes out = ica_head(signer, controller_port_of(signer), v.channel_id, v.host_account);
  put_proto_string(out, 6, v.denom);
  put_proto_varint(out, 7, v.proposal_id);
  put_proto_varint(out, 8, v.option);
  return Messages{any("/sorvat.nativeyield.v1.MsgSendICAGovernanceVote", std::move(out))};
}

// Builds one message per validator, in the order given. A single bad address refuses the whole
// claim, and an empty list gives an empty message list rather than a refusal.
Built claim(const signing::Claim& c, std::string_view signer) {
  Messages out;
  for (const std::string& validator : c.validators) {
    if (!is_bech32_account_identifier(validator)) return refuse();
    proto::Writer w;
    w.string(1, signer).string(2, validator);
    Any& message = out.emplace_back();
    message.type_url = "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward";
    message.value = w.take();
  }
  return out;
}

// A bridge payment memo: one JSON object, no key repeated at any level, with every key of the
// right type and value, on a bridge route, to the bridge pool, at most 256 bytes.
bool is_bridge_payment_memo(const signing::IbcTransfer& t, std::string_view chain_id, const MessagePolicy& policy) {
  // The size is tested before parsing, so an oversized memo never reaches the JSON parser.
  if (t.packet_memo.size() > kMaxBridgeMemoBytes || t.receiver != policy.bridge_pool_address) return false;
  // A repeated key anywhere is refused: readers that keep its first member and readers that keep
  // its last would see different payments.
  JsonParseOptions strict;
  strict.refuse_duplicate_keys = true;
  auto memo = parse_json(t.packet_memo, strict);
  if (!memo || !memo->is_object()) return false;
  // A missing member and one of another type both give nullopt, so "min_output" has to be the
  // string "5" and not the number 5.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    const auto it = memo->find(key);
    if (it == memo->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto source_chain = text_of("source_chain");
  const auto type = text_of("type");
  const auto request_id = text_of("request_id");
  const auto target_asset = text_of("target_asset");
  const auto recipient = text_of("recipient");
  const auto min_output = text_of("min_output");
  if (!source_chain || !type || !request_id || !target_asset || !recipient || !min_output) return false;
  // All three values must agree with the same route entry; a chain from one route with a channel
  // from another does not pass. The chain named in the memo must also be the chain being signed
  // for.
  const bool on_route = std::any_of(kBridgeRoutes.begin(), kBridgeRoutes.end(), [&](const BridgeRoute& r) {
    return chain_id == r.chain_id && t.source_channel == r.source_channel && *source_chain == r.chain_id;
  });
  if (!on_route || *type != "bridge_user_swap_payment" || is_blank(*request_id) || is_blank(*target_asset)) {
    return false;
  }
  if (recipient->size() < 7 || !recipient->starts_with("bridge1")) return false;
  // Parsing gives nothing for text it cannot read as a 128-bit decimal, and zero is refused
  // because it would set no minimum on the swap.
  const auto min = parse_decimal_u128(*min_output);
  return min && *min != 0;
}

// The root memo of the operation this transfer funds, when the policy names one: JSON-equal to it
// (member order and white space aside), no key repeated at any level.
bool is_operation_root_memo(const signing::IbcTransfer& t, const MessagePolicy& policy) {
  // Without a root memo in the policy nothing can match, which leaves the bridge payment as the
  // only memo accepted.
  if (!policy.operation_root_memo) return false;
  JsonParseOptions strict;
  strict.refuse_duplicate_keys = true;
  auto memo = parse_json(t.packet_memo, strict);
  // The comparison works on parsed values, so {"a":1,"b":2} equals { "b":2, "a":1 }. What gets
  // signed is still the text of the transfer's own memo.
  return memo && memo->is_object() && json_structurally_equal(*memo, *policy.operation_root_memo);
}

Built ibc_transfer(const signing::IbcTransfer& t, std::string_view signer, std::string_view chain_id,
                   const MessagePolicy& policy) {
  // The separate empty test is needed because is_accepted_denom() holds for an empty string.
  if (t.amount == 0 || t.denom.empty() || !is_accepted_denom(t.denom)) return refuse();
  // "lava@" is named on its own because '@' fails the lower-case alphanumeric rule. Data length
  // and checksum are still checked for it.
  const bool receiver_ok = is_bech32_with(
      t.receiver, [](std::string_view prefix) { return prefix == "lava@" || is_lower_alnum_prefix(prefix); });
  if (!receiver_ok) return refuse();
  // A clock in the policy replaces the system's, which lets a caller fix the time the timeout is
  // measured from.
  const std::uint64_t now = policy.clock ? policy.clock->unix_nanos() : system_wall_clock()->unix_nanos();
  // The first comparison has to come first: these are unsigned nanoseconds, so a timeout of 5
  // against a clock of 10 would wrap to a huge number in the subtraction. A timeout equal to now
  // counts as expired.
  if (t.timeout_timestamp <= now || t.timeout_timestamp - now > kMaxIbcTimeoutAheadNanos) return refuse();
  // An empty memo is fine. Any other must pass one of the two memo rules, and free text passes
  // neither.
  if (!t.packet_memo.empty() && !is_bridge_payment_memo(t, chain_id, policy) && !is_operation_root_memo(t, policy))
    return refuse();
  // Field 6, the timeout height in the IBC transfer message, is left out, so only the timestamp
  // limits the transfer.
  proto::Writer w;
  w.string(1, kTransferPort)
      .string(2, t.source_channel)
      .message(3, coin(t.denom, decimal(t.amount)))
      .string(4, signer)
      .string(5, t.receiver)
      .varint(7, t.timeout_timestamp)
      .string(8, t.packet_memo);
  return Messages{any("/ibc.applications.transfer.v1.MsgTransfer", w.take())};
}

Built ica_withdraw_reward(const signing::IcaWithdrawReward& r, std::string_view signer) {
  if (r.controller_port.empty() || r.channel_id.empty() || r.host_account.empty() || r.validator.empty() ||
      r.denom.empty()) {
    return refuse();
  }
  Bytes out = ica_head(signer, r.controller_port, r.channel_id, r.host_account);
  put_proto_string(out, 6, r.validator);
  put_proto_string(out, 7, r.denom);
  return Messages{any("/sorvat.nativeyield.v1.MsgSendICAWithdrawReward", std::move(out))};
}

// Fields 1 to 4 shared by every venue message: signer, its controller port, channel, sender ICA.
Bytes venue_head(std::string_view signer, std::string_view channel_id, std::string_view sender_ica) {
  Bytes out;
  put_proto_string(out, 1, signer);
  put_proto_string(out, 2, controller_port_of(signer));
  put_proto_string(out, 3, channel_id);
  put_proto_string(out, 4, sender_ica);
  return out;
}

Bytes venue_leg(std::string_view denom, std::string_view amount, std::string_view share_out_min_amount) {
  Bytes leg;
  put_proto_string(leg, 1, denom);
  put_proto_string(leg, 2, amount);
  put_proto_string(leg, 3, share_out_min_amount);
  return leg;
}

Built venue_join(const signing::VenueJoin& j, std::string_view signer) {
  if (j.channel_id.empty() || j.sender_ica.empty() || j.pool_id == 0 || j.token_in_denom.empty() ||
      !is_canonical_positive_decimal(j.token_in_amount) || !is_canonical_positive_decimal(j.share_out_min_amount)) {
    return refuse();
  }
  // Legs turn the join into a migration, which is tied to one pool, one share denomination and the
  // full asset list. Only the leg amounts are checked, as the encoding below gives every leg a
  // fixed minimum of "1".
  if (!j.migration_legs.empty()) {
    if (j.pool_id != kMigrationJoinPool || j.token_in_denom != kMigrationShareDenom ||
        !legs_are_venue_assets(j.migration_legs)) {
      return refuse();
    }
    for (const auto& leg : j.migration_legs) {
      if (!is_canonical_positive_decimal(leg.amount)) return refuse();
    }
  } else if (j.token_in_denom == kMigrationShareDenom) {
    // The migration share denomination is accepted only together with its legs.
    return refuse();
  }
  Bytes out = venue_head(signer, j.channel_id, j.sender_ica);
  put_proto_varint(out, 5, j.pool_id);
  put_proto_string(out, 6, j.token_in_denom);
  put_proto_string(out, 7, j.token_in_amount);
  put_proto_string(out, 8, j.share_out_min_amount);
  for (const auto& leg : j.migration_legs) put_embedded(out, 9, venue_leg(leg.denom, leg.amount, "1"));
  return Messages{any("/sorvat.venue.v1.MsgVenueJoin", std::move(out))};
}

// The pool comes from a constant and not from the intent, so the intent can choose only the
// channel, the sender account and the share amount.
Built venue_exit(const signing::VenueMigrationWithdraw& w, std::string_view signer) {
  if (w.channel_id.empty() || w.sender_ica.empty() || !is_canonical_positive_decimal(w.share_in_amount)) {
    return refuse();
  }
  Bytes out = venue_head(signer, w.channel_id, w.sender_ica);
  put_proto_varint(out, 5, kMigrationExitPool);
  put_proto_string(out, 6, w.share_in_amount);
  return Messages{any("/sorvat.venue.v1.MsgVenueExit", std::move(out))};
}

// Both denominations and the pool are constants. The input amount is written twice, so an input of
// "500" also demands at least 500 out.
Built venue_swap(const signing::VenueMigrationConvert& c, std::string_view signer) {
  if (c.channel_id.empty() || c.sender_ica.empty() || !is_canonical_positive_decimal(c.token_in_amount)) {
    return refuse();
  }
  Bytes out = venue_head(signer, c.channel_id, c.sender_ica);
  put_proto_string(out, 5, kConvertTokenIn);
  put_proto_string(out, 6, c.token_in_amount);
  put_proto_varint(out, 7, kMigrationSwapPool);
  put_proto_string(out, 8, kConvertTokenOut);
  put_proto_string(out, 9, c.token_in_amount);  // the least output equals the input
  return Messages{any("/sorvat.venue.v1.MsgVenueSwap", std::move(out))};
}

// Uses the same message type as venue_join() but leaves out fields 6 to 8, the single-token part.
// Each leg carries its own minimum here, so both of its numbers are checked.
Built venue_deposit(const signing::VenueMigrationDeposit& d, std::string_view signer) {
  if (d.channel_id.empty() || d.sender_ica.empty() || !legs_are_venue_assets(d.legs) ||
      has_noncanonical_decimal(d.legs)) {
    return refuse();
  }
  Bytes out = venue_head(signer, d.channel_id, d.sender_ica);
  put_proto_varint(out, 5, kMigrationJoinPool);
  for (const auto& leg : d.legs) put_embedded(out, 9, venue_leg(leg.denom, leg.amount, leg.share_out_min_amount));
  return Messages{any("/sorvat.venue.v1.MsgVenueJoin", std::move(out))};
}

Built ica_send_home(const signing::IcaSendHome& h, std::string_view signer) {
  if (h.controller_port.empty() || h.channel_id.empty() || h.host_account.empty() || h.denom.empty() ||
      h.gross_amount == 0) {
    return refuse();
  }
  Bytes out = ica_head(signer, h.controller_port, h.channel_id, h.host_account);
  put_proto_string(out, 6, h.denom);
  // The amount goes out as a varint, unlike the swap and transfer amounts, which are decimal
  // strings.
  put_proto_varint(out, 7, h.gross_amount);
  return Messages{any("/sorvat.nativeyield.v1.MsgSendICASendHome", std::move(out))};
}

// Amounts are written as decimal text because a 128-bit value does not fit a 64-bit varint. Both
// are known to be nonzero by then, so neither string is "0".
Built user_swap(const signing::UserSwap& s, std::string_view signer) {
  if (s.source_amount == 0 || s.target_asset.empty() || s.recipient.empty() || s.min_output == 0) return refuse();
  Bytes out;
  put_proto_string(out, 1, signer);
  put_proto_string(out, 2, decimal(s.source_amount));
  put_proto_string(out, 3, s.target_asset);
  put_proto_string(out, 4, s.recipient);
  put_proto_string(out, 5, decimal(s.min_output));
  return Messages{any("/velk.swap.v1.MsgSwapToBridge", std::move(out))};
}

Built claim_yield(const signing::ClaimYield& c, std::string_view signer) {
  // One blank denomination refuses the whole claim. An empty list passes and yields a message
  // holding only the signer; otherwise field 2 is repeated once per denomination, in the order
  // given.
  if (std::any_of(c.denoms.begin(), c.denoms.end(), [](const std::string& d) { return is_blank(d); })) {
    return refuse();
  }
  Bytes out;
  put_proto_string(out, 1, signer);
  for (const std::string& denom : c.denoms) put_proto_string(out, 2, denom);
  return Messages{any("/velk.distributor.v1.MsgClaimRewards", std::move(out))};
}

}  // namespace

// The slash admits path-like names such as "ibc/27AB"; "a-b" and "a b" are refused.
bool is_accepted_denom(std::string_view denom) {
  return std::all_of(denom.begin(), denom.end(), [](char c) { return is_ascii_alnum(c) || c == '/'; });
}

// Allows one spelling per number: "10" passes, while "", "0", "01" and "+1" do not. The text can
// therefore be put into a message unchanged, without parsing it first.
bool is_canonical_positive_decimal(std::string_view text) {
  if (text.empty() || text[0] < '1' || text[0] > '9') return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// False for an empty list, so a caller that needs legs must check their presence itself, as
// venue_deposit() does through legs_are_venue_assets().
bool has_noncanonical_decimal(std::span<const VenueExactJoinLegPayload> legs) {
  return std::any_of(legs.begin(), legs.end(), [](const VenueExactJoinLegPayload& leg) {
    return !is_canonical_positive_decimal(leg.amount) || !is_canonical_positive_decimal(leg.share_out_min_amount);
  });
}

bool is_bech32_account_identifier(std::string_view text) { return is_bech32_with(text, is_lower_alnum_prefix); }

// An empty value writes nothing, which is how proto3 encodes a default. Field 2 with "abc" gives
// 12 03 61 62 63 in hex. The one-byte tag limits `field` to 1 to 15.
void put_proto_string(Bytes& out, std::uint8_t field, std::string_view value) {
  if (value.empty()) return;
  out.push_back(static_cast<std::uint8_t>(field * 8 + 2));
  proto::put_varint(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

// Zero is the proto3 default and is left out, so a builder for which zero is wrong has to refuse
// it beforehand. Field 7 with 300 gives 38 AC 02 in hex.
void put_proto_varint(Bytes& out, std::uint8_t field, std::uint64_t value) {
  if (value == 0) return;
  out.push_back(static_cast<std::uint8_t>(field * 8));
  proto::put_varint(out, value);
}

Result<std::vector<Any>, VaultError> build_allowed_messages(const SigningIntent& intent, std::string_view signer,
                                                            std::string_view chain_id, const MessagePolicy& policy) {
  // There is no catch-all branch, so an intent type added to the variant needs a branch of its own
  // here. The two governance votes share one builder and encode identically. Every branch has to
  // return the same Result type, as std::visit requires.
  return std::visit(
      Overloaded{
          [&](const signing::Send& s) { return send(s, signer); },
          [&](const signing::Delegate& d) { return delegate(d, signer); },
          [&](const signing::GovernanceVote& v) { return vote(v.proposal_id, v.option, signer); },
          [&](const signing::AxelarGovernanceVote& v) { return vote(v.proposal_id, v.option, signer); },
          [&](const signing::IcaGovernanceVote& v) { return ica_vote(v, signer); },
          [&](const signing::Claim& c) { return claim(c, signer); },
          [&](const signing::IbcTransfer& t) { return ibc_transfer(t, signer, chain_id, policy); },
          [&](const signing::IcaWithdrawReward& r) { return ica_withdraw_reward(r, signer); },
          [&](const signing::VenueJoin& j) { return venue_join(j, signer); },
          [&](const signing::VenueMigrationWithdraw& w) { return venue_exit(w, signer); },
          [&](const signing::VenueMigrationConvert& c) { return venue_swap(c, signer); },
          [&](const signing::VenueMigrationDeposit& d) { return venue_deposit(d, signer); },
          [&](const signing::IcaSendHome& h) { return ica_send_home(h, signer); },
          [&](const signing::UserSwap& s) { return user_swap(s, signer); },
          [&](const signing::ClaimYield& c) { return claim_yield(c, signer); },
      },
      intent);
}

}  // namespace velk::cosmos
