#include "app/review/native_review.hpp"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

#include "app/intake/intent_checks.hpp"
#include "app/settings/asset_units.hpp"
#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/overloaded.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "model/intents/payload.hpp"
#include "model/intents/signing.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::review {

namespace {

std::array<std::uint8_t, 32> digest_of(std::string_view text) {
  auto digest = crypto::sha256(as_bytes(text));
  std::array<std::uint8_t, 32> out{};
  std::copy(digest.begin(), digest.end(), out.begin());
  return out;
}

}  // namespace

DialogOutcome open_native_review(const DialogHost& host, NativeDialogRequest request) {
  if (request.message.size() > kMaxDialogMessageBytes ||
      request.message.find('\0') != std::string::npos || request.fields.size() > kMaxDialogFields) {
    wipe_request(request);
    return err(kReviewBoundsText);
  }
  NativeDialogSlot& slot = host.slot ? *host.slot : process_dialog_slot();
  if (!slot.try_claim()) {
    wipe_request(request);
    return err(kReviewBusyText);
  }
  auto channel = std::make_shared<OutcomeChannel>();
  // From here the task owns the slot: running it or destroying it releases the slot.
  auto task = std::make_shared<DialogTask>(std::move(request), channel, slot);
  if (!host.post || !host.presenter) {
    task.reset();
    return err(kReviewPostFailedText);
  }
  std::shared_ptr<DialogPresenter> presenter = host.presenter;
  bool posted = host.post([task, presenter]() mutable {
    task->run(*presenter);
    task.reset();
  });
  task.reset();
  if (!posted) {
    channel->close_receiver();
    return err(kReviewPostFailedText);
  }
  try {
    std::optional<DialogOutcome> outcome = channel->receive();
    if (!outcome) return err(kReviewNoOutcomeText);
    return std::move(*outcome);
  } catch (const std::exception&) {
    channel->close_receiver();
    return err(kReviewTaskFailedText);
  }
}


Result<NativeApproval> request_native_approval(const DialogHost& host, std::string message,
                                               std::string_view approved_text, std::uint64_t session_epoch) {
  NativeDialogRequest request{kApprovalTitle, std::move(message), {}, kApprovalConfirmLabel};
  DialogOutcome outcome = open_native_review(host, std::move(request));
  if (!outcome) return err(std::move(outcome).error());
  NativeApproval approval;
  approval.expires = host.clock->now() + kApprovalLifetime;
  approval.text_sha256 = digest_of(approved_text);
  approval.session_epoch = session_epoch;
  return approval;
}


Status<> check_native_approval(const NativeApproval& approval, std::string_view approved_text,
                               std::uint64_t current_epoch, MonoInstant now) {
  auto digest = digest_of(approved_text);
  bool same_text = crypto::constant_time_equal(ByteView(digest.data(), digest.size()),
                                               ByteView(approval.text_sha256.data(), approval.text_sha256.size()));
  if (same_text && current_epoch == approval.session_epoch && now < approval.expires) return ok_status;
  return err(kApprovalStaleText);
}

Status<> check_native_approval(const DialogHost& host, const NativeApproval& approval,
                               std::string_view approved_text, std::uint64_t current_epoch) {
  MonoInstant now = host.clock->now();
  return check_native_approval(approval, approved_text, current_epoch, now);
}

// ---------------------------------------------------------------------------------------------
// Review text.

namespace {

constexpr const char* kNotSpecified = "not specified";
constexpr const char* kContractCreation = "(contract creation)";

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string text_of(const Json& object, std::string_view key) {
  const std::string* value = string_member(object, key);
  return value ? *value : std::string(kNotSpecified);
}

// An optional "+", then one or more ASCII digits, within 128 bits: the signer's amount rule.
std::optional<U128> amount_text(std::string_view text) {
  auto amount = parse_decimal_u128(text);
  if (!amount) return std::nullopt;
  return *amount;
}

std::optional<U128> amount_of(const Json& object, std::string_view key) {
  const std::string* value = string_member(object, key);
  return value ? amount_text(*value) : std::nullopt;
}

// gas_limit times max_fee_per_gas, when both read and the product fits in 128 bits.
std::optional<U128> max_fee_of(const Json& tx) {
  auto gas = amount_of(tx, "gas_limit");
  auto fee = amount_of(tx, "max_fee_per_gas");
  if (!gas || !fee) return std::nullopt;
  const U128 max = ~static_cast<U128>(0);
  if (*fee != 0 && *gas > max / *fee) return std::nullopt;
  return *gas * *fee;
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of a control character that starts at `i`, 0 when none does: C0 controls, DEL, C1
// controls (U+0080..U+009F) and the line and paragraph separators (U+2028, U+2029), each of which
// may break a line or hide one where the summary is drawn.
std::size_t control_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x20 || b0 == 0x7F) return 1;
  if (i + 1 < text.size() && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 >= 0x80 && b1 <= 0x9F) return 2;
  }
  if (i + 2 < text.size() && b0 == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b2 == 0xA8 || b2 == 0xA9) return 3;
  }
  return 0;
}

// The review's lines: the sentences that say what moves, a blank line, then the labelled lines.
// A value that holds a control character is shown with U+FFFD in its place, so that no value
// draws a line of its own; the first such value, or one with a directional control, is noted
// for the refusal of checked_review_text.
class Summary {
 public:
  // `value` as one line can hold it.
  std::string shown(std::string_view value) { return one_line(value, true); }
  // The same for a free text that may hold a control character (a memo): it is shown with
  // U+FFFD in its place, which refuses nothing; the details below show it escaped.
  std::string quoted(std::string_view value) { return "\"" + one_line(value, false) + "\""; }
  // A sentence of the head, its values already passed through shown().
  void say(std::string sentence) { head_.push_back(std::move(sentence)); }
  void line(std::string_view label, std::string_view value) {
    if (!lines_.empty()) lines_ += '\n';
    lines_ += label;
    lines_ += ": ";
    lines_ += shown(value);
  }
  std::string text() const {
    std::string out;
    for (const std::string& sentence : head_) out += sentence + '\n';
    if (!out.empty()) out += '\n';
    return out + lines_;
  }
  const char* refusal() const { return refusal_; }
  const std::vector<std::string>& sentences() const { return head_; }

 private:
  std::string one_line(std::string_view value, bool control_refuses) {
    if (!refusal_ && contains_bidi_control(value)) refusal_ = kMisleadingDirectionText;
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
      if (const std::size_t n = control_at(value, i); n != 0) {
        if (!refusal_ && control_refuses) refusal_ = kHiddenControlText;
        out += "\xEF\xBF\xBD";
        i += n;
      } else {
        out += value[i++];
      }
    }
    return out;
  }

  std::vector<std::string> head_;
  std::string lines_;
  const char* refusal_ = nullptr;
};

// The selector of call data: its first four bytes, written as eight digits after an optional
// "0x" that is kept (all of it when it is shorter, or when the cut would fall inside a character).
std::string method_of(const std::string& data) {
  const std::size_t prefix = data.starts_with("0x") ? 2 : 0;
  const std::size_t cut = prefix + 8;
  if (data.size() <= cut || is_utf8_continuation(static_cast<unsigned char>(data[cut]))) return data;
  return data.substr(0, cut);
}

// "to" of an EVM request that creates a contract: a text that is empty or white space only.
bool creates_contract(const Json& tx) {
  const std::string* to = string_member(tx, "to");
  return to && trim_unicode_white_space(*to).empty();
}

// ---- Amounts in words ----------------------------------------------------------------------------

// An amount of a Cosmos denomination: "1.5 VELK (1500000 uvelk)" with the wallet's name of the
// coin, else the base units and the denomination as they stand ("9 ibc/27A..."). `on_osmosis`
// reads the IBC names of the venue's coins, which hold on Osmosis alone.
std::string coin_words(Summary& out, U128 amount, std::string_view denom, bool on_osmosis = false) {
  const std::string base = u128_to_decimal(amount) + " " + out.shown(denom);
  const auto coin = settings::coin_name(denom, on_osmosis);
  if (!coin) return base;
  return u128_to_whole_units(amount, coin->decimals) + " " + coin->name + " (" + base + ")";
}

// The same without the base units: what a fee line says.
std::string fee_words(Summary& out, U128 amount, std::string_view denom) {
  const auto coin = settings::coin_name(denom, false);
  if (!coin) return u128_to_decimal(amount) + " " + out.shown(denom);
  return u128_to_whole_units(amount, coin->decimals) + " " + coin->name;
}

// An amount of an EVM chain's coin, in wei, given by its decimal digits (call data carries 256
// bits): "0.5 ETH (500000000000000000 wei)", or the wei alone on a chain the table does not name.
std::string wei_words(const std::string& wei, const settings::EvmChainName* chain, bool with_base) {
  const std::string base = wei + " wei";
  if (!chain) return base;
  const std::string whole = digits_to_whole_units(wei, chain->decimals) + " " + std::string(chain->coin);
  return with_base ? whole + " (" + base + ")" : whole;
}

// A JSON integer that is not negative (the intake packets carry their units so).
std::optional<U128> json_units(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<U128>(value->get<std::uint64_t>());
  const auto signed_value = value->get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<U128>(signed_value);
}

// ---- Cosmos requests -----------------------------------------------------------------------------

std::string vote_option_words(std::uint64_t option) {
  switch (option) {
    case 1: return "Yes";
    case 2: return "Abstain";
    case 3: return "No";
    case 4: return "No with veto";
    default: return "option " + std::to_string(option);
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// The words of a bridge swap's least output: whole units of the asset the bridge quotes, with
// the base units in `denom` (the asset's own denomination there when the request names none),
// else base units.
std::string least_output_words(Summary& out, U128 least, std::string_view asset,
                               std::optional<std::string_view> denom = std::nullopt) {
  // The symbol as it is signed: a symbol of another case is a different text on the chain.
  const settings::BridgeAsset* row = settings::find_bridge_asset(asset);
  if (!row || row->symbol != asset) {
    if (denom) return coin_words(out, least, *denom);
    return u128_to_decimal(least) + " base units of " + out.shown(asset);
  }
  return u128_to_whole_units(least, row->decimals) + " " + std::string(row->symbol) + " (" + u128_to_decimal(least) +
         " " + (denom ? out.shown(*denom) : std::string(row->denom)) + ")";
}

// The members of a JSON object when it holds exactly `keys`, each a string; else nothing.
std::optional<std::vector<std::string>> exact_string_members(const Json& object,
                                                             std::initializer_list<std::string_view> keys) {
  if (!object.is_object() || object.size() != keys.size()) return std::nullopt;
  std::vector<std::string> values;
  for (std::string_view key : keys) {
    const std::string* value = string_member(object, key);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// What a memo says, for the head: the memos the wallet writes itself are named for what they are
// (a bond's or an LP deposit's instructions, the bridge quote a payment is bound to), read only in
// their exact form; any other memo is quoted. The JSON itself stays in the details below the head.
// `label` is "memo" or "packet memo"; nothing for an empty memo.
std::string memo_words(Summary& out, const std::string& memo, std::string_view label) {
  if (memo.empty()) return {};
  const std::string quoted = ", with the " + std::string(label) + " " + out.quoted(memo);
  auto parsed = parse_json(memo, {.refuse_duplicate_keys = true});
  if (!parsed || !parsed->is_object()) return quoted;
  const std::string* type = string_member(*parsed, "type");
  if (type && *type == "sorvat_native_yield_bond") {
    if (auto v = exact_string_members(*parsed, {"type", "message_root", "ica_port", "ingress_chain"})) {
      return ", with the bond's deposit instructions for Sorvat as its " + std::string(label) + " (operation " +
             out.shown((*v)[1]) + ", entering at " + out.shown((*v)[3]) + ")";
    }
  } else if (type && *type == "sorvat_venue_lp_bond") {
    if (auto v = exact_string_members(*parsed, {"type", "message_root", "ica_port", "ingress_chain", "venue_id"})) {
      return ", with the LP deposit's instructions for Sorvat as its " + std::string(label) + " (venue " +
             out.shown((*v)[4]) + ", operation " + out.shown((*v)[1]) + ", entering at " + out.shown((*v)[3]) + ")";
    }
  } else if (const Json* intake = member(*parsed, "bridge_intake"); intake && parsed->size() == 1) {
    if (auto v = exact_string_members(*intake, {"quote_id"})) {
      return ", with its " + std::string(label) + " naming bridge quote " + out.shown((*v)[0]) +
             ", the quote the bridge will honour for this payment";
    }
  }
  return quoted;
}

// What one typed intent moves, in the words of the message it becomes. `tx` is the rest of the
// request as it is signed: its chain and its memo.
void say_intent(Summary& out, const SigningIntent& typed, const Json& tx) {
  auto shown = [&](std::string_view value) { return out.shown(value); };
  // The venue's messages are executed on Osmosis by the interchain account, and carry their
  // amounts as decimal texts as they are signed: one that does not read as an amount is shown as
  // it stands, never left out.
  auto on_osmosis = [&](std::string_view text, std::string_view denom) -> std::string {
    auto value = amount_text(text);
    if (!value) return shown(text) + " " + shown(denom);
    return coin_words(out, *value, denom, true);
  };
  auto pool_shares = [&](std::string_view text, std::uint64_t pool) -> std::string {
    return on_osmosis(text, std::string(settings::kPoolSharePrefix) + std::to_string(pool));
  };
  const std::string chain = shown(text_of(tx, "chain_id"));
  const std::string* memo = string_member(tx, "memo");
  const std::string with_memo = memo ? memo_words(out, *memo, "memo") : std::string();
  std::visit(
      Overloaded{
          [&](const signing::Send& s) {
            out.say("Send " + coin_words(out, s.amount, s.denom) + " to " + shown(s.to) + with_memo);
          },
          [&](const signing::Delegate& d) {
            out.say("Delegate " + coin_words(out, d.amount, d.denom) + " to validator " + shown(d.validator));
          },
          [&](const signing::GovernanceVote& v) {
            out.say("Vote " + vote_option_words(v.option) + " on proposal " + std::to_string(v.proposal_id) +
                    " of chain " + chain);
          },
          [&](const signing::AxelarGovernanceVote& v) {
            out.say("Vote " + vote_option_words(v.option) + " on Axelar proposal " + std::to_string(v.proposal_id) +
                    " of chain " + chain);
          },
          [&](const signing::IcaGovernanceVote& v) {
            out.say("Vote " + vote_option_words(v.option) + " on proposal " + std::to_string(v.proposal_id) +
                    " of the host chain over " + shown(v.channel_id) + " of chain " + chain +
                    ", from interchain account " + shown(v.host_account));
          },
          [&](const signing::Claim& c) {
            out.say("Claim staking rewards from " + std::to_string(c.validators.size()) +
                    (c.validators.size() == 1 ? " validator" : " validators"));
          },
          [&](const signing::ClaimYield& c) {
            std::vector<std::string> denoms;
            for (const std::string& denom : c.denoms) {
              const auto coin = settings::coin_name(denom, false);
              denoms.push_back(coin ? coin->name : shown(denom));
            }
            out.say(denoms.empty() ? std::string("Claim yield") : "Claim yield in " + joined(denoms));
          },
          [&](const signing::IbcTransfer& t) {
            out.say("Send " + coin_words(out, t.amount, t.denom) + " to " + shown(t.receiver) + " over IBC channel " +
                    shown(t.source_channel) +
                    memo_words(out, t.packet_memo, "packet memo") +
                    with_memo);
          },
          [&](const signing::UserSwap& s) {
            out.say("Swap " + coin_words(out, s.source_amount, "uvelk") + " through the bridge for at least " +
                    least_output_words(out, s.min_output, s.target_asset) + ", delivered to " + shown(s.recipient) +
                    with_memo);
          },
          [&](const signing::IcaWithdrawReward& r) {
            out.say("Withdraw the staking rewards of interchain account " + shown(r.host_account) +
                    " from validator " + shown(r.validator));
          },
          [&](const signing::IcaSendHome& h) {
            out.say("Send " + coin_words(out, h.gross_amount, h.denom) + " home from interchain account " +
                    shown(h.host_account));
          },
          [&](const signing::VenueJoin& j) {
            std::string sentence = "Join pool " + std::to_string(j.pool_id) + " with " +
                                   on_osmosis(j.token_in_amount, j.token_in_denom);
            std::vector<std::string> legs;
            for (const auto& leg : j.migration_legs) legs.push_back(on_osmosis(leg.amount, leg.denom));
            if (!legs.empty()) sentence += ", carrying " + joined(legs);
            out.say(sentence + "; receive at least " + pool_shares(j.share_out_min_amount, j.pool_id));
          },
          [&](const signing::VenueMigrationWithdraw& w) {
            out.say("Leave pool " + std::to_string(cosmos::kMigrationExitPool) + ": return " +
                    on_osmosis(w.share_in_amount, cosmos::kMigrationShareDenom));
          },
          [&](const signing::VenueMigrationConvert& c) {
            // The least output is signed as the same count of base units as the input.
            out.say("Swap " + on_osmosis(c.token_in_amount, cosmos::kConvertTokenIn) + " for at least " +
                    on_osmosis(c.token_in_amount, cosmos::kConvertTokenOut) + " in pool " +
                    std::to_string(cosmos::kMigrationSwapPool));
          },
          [&](const signing::VenueMigrationDeposit& d) {
            std::vector<std::string> legs;
            for (const auto& leg : d.legs) legs.push_back(on_osmosis(leg.amount, leg.denom));
            out.say("Join pool " + std::to_string(cosmos::kMigrationJoinPool) + " with " + joined(legs));
          },
      },
      typed);
}

// The fee a Cosmos request pays, when its amount reads as the signer reads it.
void say_cosmos_fee(Summary& out, const Json& tx) {
  const std::string* fee = string_member(tx, "fee_amount");
  const std::string* denom = string_member(tx, "fee_denom");
  if (!fee || !denom) return;
  const auto amount = amount_text(*fee);
  if (!amount) return;
  std::string sentence = "Network fee at most " + fee_words(out, *amount, *denom);
  const std::string* granter = string_member(tx, "fee_granter");
  if (granter && !granter->empty()) sentence += ", paid by " + out.shown(*granter);
  out.say(sentence);
}

// A bond or LP intent for the intake: what its packet commits (the amount, the host, the venue).
void say_intake_intent(Summary& out, const Json& intent) {
  const Json* message = member(intent, "message");
  const Json* packet = message ? member(*message, "packet") : nullptr;
  const std::string* type = message ? string_member(*message, "type") : nullptr;
  if (!packet || !type) return;
  // The intake's checks read the packet's texts trimmed, and so does this.
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const std::string* value = string_member(*packet, key);
    if (!value || trim_unicode_white_space(*value).empty()) return std::nullopt;
    return out.shown(trim_unicode_white_space(*value));
  };
  const auto units = json_units(*packet, "BondUnits");
  const auto host = text("HostID");
  if (!units || !host) return;
  const std::string_view kind = trim_unicode_white_space(*type);
  if (kind == intake::kBondIntentType) {
    const auto denom = text("SorvatAtomDenom");
    if (!denom) return;
    out.say("Bond " + coin_words(out, *units, *denom) + " on " + *host + " through Sorvat");
  } else if (kind == intake::kLpIntentType) {
    const auto denom = text("AssetDenom");
    const auto venue = text("VenueID");
    if (!denom || !venue) return;
    out.say("Add " + coin_words(out, *units, *denom) + " to venue " + *venue + " on " + *host + " through Sorvat");
  }
}

void say_cosmos(Summary& out, const Json& tx) {
  const Json* intent = member(tx, "intent");
  if (!intent) {
    // A withdraw request names the interchain account it empties, as it is signed: trimmed.
    const std::string* host = string_member(tx, "host_id");
    const std::string* account = string_member(tx, "host_account");
    const std::string_view host_id = host ? trim_unicode_white_space(*host) : std::string_view();
    const std::string_view host_account = account ? trim_unicode_white_space(*account) : std::string_view();
    if (!host_id.empty() && !host_account.empty()) {
      out.say("Ask Sorvat to withdraw from interchain account " + out.shown(host_account) + " on " +
              out.shown(host_id));
    }
    return;
  }
  if (!string_member(*intent, "kind")) {
    say_intake_intent(out, *intent);
    return;
  }
  auto payload = deserialize_intent_payload(*intent);
  if (!payload) return;
  auto typed = parse_intent_payload(*payload);
  if (!typed) return;
  say_intent(out, *typed, tx);
  say_cosmos_fee(out, tx);
}

// ---- EVM requests --------------------------------------------------------------------------------

// The amount of a bridge-vault payment's call data, in decimal digits: the selector, the pool's
// word, then the amount as a 256-bit word read whole; nothing for other call data.
std::optional<std::string> vault_payment_amount(std::string_view data) {
  if (data.starts_with("0x")) data.remove_prefix(2);
  const auto bytes = from_hex(data);
  if (!bytes || bytes->size() != swap_journal::kVaultCallDataBytes) return std::nullopt;
  if (!std::equal(std::begin(swap_journal::kVaultCallSelector), std::end(swap_journal::kVaultCallSelector), bytes->begin()))
    return std::nullopt;
  const auto pool = from_hex(swap_journal::swap::kPoolAddress.substr(2));
  if (!pool || std::any_of(bytes->begin() + 4, bytes->begin() + 16, [](std::uint8_t b) { return b != 0; }) ||
      !std::equal(pool->begin(), pool->end(), bytes->begin() + 16))
    return std::nullopt;
  return big_endian_to_decimal(bytes->data() + 36, 32);
}

// The standard token calls whose call data says what leaves: the selector, then the words of the
// arguments. A contract reads the words it needs and ignores bytes after them, so longer call data
// is read the same; an address is the low 20 bytes of its word, which is what a contract that
// does not refuse a dirty word takes.
struct TokenCall {
  enum class Kind { transfer, transfer_from, approve, increase_allowance };
  Kind kind = Kind::transfer;
  std::string first;   // the recipient of a transfer, the sender of transferFrom, the spender
  std::string second;  // the recipient of transferFrom
  std::string amount;  // decimal digits of the 256-bit amount word
  bool unlimited = false;  // the amount is 2^256 - 1
};

std::optional<TokenCall> token_call(std::string_view data) {
  struct Selector {
    std::uint8_t bytes[4];
    TokenCall::Kind kind;
    std::size_t addresses;
  };
  static constexpr Selector kSelectors[] = {
      {{0xa9, 0x05, 0x9c, 0xbb}, TokenCall::Kind::transfer, 1},            // transfer(address,uint256)
      {{0x23, 0xb8, 0x72, 0xdd}, TokenCall::Kind::transfer_from, 2},       // transferFrom(address,address,uint256)
      {{0x09, 0x5e, 0xa7, 0xb3}, TokenCall::Kind::approve, 1},             // approve(address,uint256)
      {{0x39, 0x50, 0x93, 0x51}, TokenCall::Kind::increase_allowance, 1},  // increaseAllowance(address,uint256)
  };
  if (data.starts_with("0x")) data.remove_prefix(2);
  const auto bytes = from_hex(data);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  for (const Selector& selector : kSelectors) {
    if (!std::equal(std::begin(selector.bytes), std::end(selector.bytes), bytes->begin())) continue;
    if (bytes->size() < 4 + 32 * (selector.addresses + 1)) return std::nullopt;
    const auto word = [&](std::size_t i) { return bytes->data() + 4 + 32 * i; };
    const auto address = [&](std::size_t i) { return "0x" + to_hex(ByteView(word(i) + 12, 20)); };
    TokenCall call;
    call.kind = selector.kind;
    call.first = address(0);
    if (selector.addresses == 2) call.second = address(1);
    const unsigned char* amount = word(selector.addresses);
    call.amount = big_endian_to_decimal(amount, 32);
    call.unlimited = std::all_of(amount, amount + 32, [](unsigned char b) { return b == 0xFF; });
    return call;
  }
  return std::nullopt;
}

// A token amount: "1.5 USDC (1500000 base units)" where the wallet's table knows the token, else
// the base units alone.
std::string token_words(const std::string& digits, const settings::EvmToken* token) {
  const std::string base = digits + " base units";
  if (!token) return base;
  return digits_to_whole_units(digits, token->decimals) + " " + std::string(token->symbol) + " (" + base + ")";
}

// The sentence of a token call made to `contract`: the token, the amount, who receives or spends.
std::string token_sentence(Summary& out, const TokenCall& call, std::string_view contract,
                           const settings::EvmToken* token) {
  const std::string of = " of token contract " + out.shown(contract);
  const std::string amount = token_words(call.amount, token);
  switch (call.kind) {
    case TokenCall::Kind::transfer:
      return "Send " + amount + of + " to " + call.first;
    case TokenCall::Kind::transfer_from:
      return "Move " + amount + of + " from " + call.first + " to " + call.second;
    case TokenCall::Kind::approve:
      if (call.unlimited) return "Allow " + call.first + " to spend an unlimited amount" + of + " (" + amount + ")";
      if (call.amount == "0") return "Set to " + amount + " what " + call.first + " may spend" + of + ", no allowance";
      return "Allow " + call.first + " to spend up to " + amount + of;
    case TokenCall::Kind::increase_allowance:
      if (call.unlimited)
        return "Raise by an unlimited amount (" + amount + ") what " + call.first + " may spend" + of;
      return "Raise by " + amount + " what " + call.first + " may spend" + of;
  }
  return {};
}

// What an EVM request moves, from the fields the signer signs: chain_id, to, value, data and the
// fee fields. A standard token call names the token contract, the amount, and who receives or may
// spend it. The vault-payment sentence is said only for a call on a chain of the table that
// sends no value and whose call data pays the fixed pool; it names the contract called, which is
// the vault the bridge assigned only when the person typed it so (the wallet cannot know it
// before the bridge's delivery evidence names it). Any other call data of the vault's shape has
// its amount named beside the value it sends.
void say_evm(Summary& out, const Json& request, const Json& tx) {
  const std::string chain_text = text_of(tx, "chain_id");
  const auto chain_id = parse_decimal_u64(chain_text);
  const settings::EvmChainName* chain = chain_id ? settings::find_evm_chain_name(*chain_id) : nullptr;
  if (chain) {
    out.say(std::string(chain->name) + " (chain " + std::to_string(chain->chain_id) + ")");
  } else {
    out.say("EVM chain " + (chain_id ? std::to_string(*chain_id) : out.shown(chain_text)));
  }

  const std::string data = text_of(tx, "data");
  const std::string to = text_of(tx, "to");
  const bool transfer = data.empty() || data == "0x" || data == kNotSpecified;
  const auto value = amount_of(tx, "value");
  const bool creation = creates_contract(tx);
  const auto paid = transfer || creation ? std::nullopt : vault_payment_amount(data);
  if (paid && value && *value == 0 && chain) {
    std::string sentence =
        "Pay " + wei_words(*paid, chain, true) + " into the bridge vault through contract " + out.shown(to);
    const Json* review = member(request, "review");
    const std::string* least = review ? string_member(*review, "min_output_base") : nullptr;
    const std::string* denom = review ? string_member(*review, "target_denom") : nullptr;
    const std::string* asset = review ? string_member(*review, "target_asset") : nullptr;
    const std::string* recipient = review ? string_member(*review, "recipient") : nullptr;
    const auto least_amount = least ? amount_text(*least) : std::nullopt;
    // The review is signed too: the journal writes its digest into the call data's last word.
    if (least_amount && denom && recipient) {
      sentence += "; receive at least " +
                  least_output_words(out, *least_amount, asset ? std::string_view(*asset) : std::string_view(), *denom) +
                  " at " + out.shown(*recipient);
    }
    out.say(sentence);
  } else if (value) {
    const std::string moved = wei_words(u128_to_decimal(*value), chain, true);
    if (creation) {
      out.say("Create a contract, sending " + moved);
    } else if (transfer) {
      out.say("Send " + moved + " to " + out.shown(to));
    } else if (paid) {
      out.say("Call contract " + out.shown(to) + ", sending " + moved +
              "; its call data also asks for a bridge-vault payment of " + wei_words(*paid, chain, true));
    } else if (const auto call = token_call(data)) {
      const settings::EvmToken* token = chain_id ? settings::find_evm_token(*chain_id, to) : nullptr;
      std::string sentence = token_sentence(out, *call, to, token);
      if (*value != 0) sentence += "; the call also sends " + moved;
      out.say(sentence);
    } else {
      out.say("Call contract " + out.shown(to) + ", sending " + moved);
    }
  }
  if (const auto fee = max_fee_of(tx)) out.say("Fee at most " + wei_words(u128_to_decimal(*fee), chain, false));
}

Summary review_summary(const Json& request, std::string_view wallet, bool evm_layout) {
  const Json* nested = member(request, "tx");
  const Json& tx = nested ? *nested : request;
  Summary out;
  if (evm_layout) {
    say_evm(out, request, tx);
  } else {
    say_cosmos(out, tx);
  }
  out.line("Wallet", wallet);
  out.line("Chain", text_of(tx, "chain_id"));

  if (evm_layout) {
    std::string data = text_of(tx, "data");
    bool transfer = data.empty() || data == "0x" || data == kNotSpecified;
    const bool creation = creates_contract(tx);
    out.line("Action", creation ? "Contract creation" : transfer ? "Native coin transfer" : "Contract call");
    out.line("Destination", creation ? std::string(kContractCreation) : text_of(tx, "to"));
    out.line("Value (base units)", text_of(tx, "value"));
    if (!transfer && !creation) out.line("Method", method_of(data));
    if (const auto fee = max_fee_of(tx)) out.line("Maximum network fee (base units)", u128_to_decimal(*fee));
    return out;
  }
  const Json* intent = member(tx, "intent");
  if (!intent) return out;
  const std::string* kind = string_member(*intent, "kind");
  if (!kind) {
    out.line("Action", "approve the exact Sorvat intent below");
    return out;
  }
  out.line("Action", *kind);
  const Json* recipient = member(*intent, "to");
  if (!recipient) recipient = member(*intent, "receiver");
  if (recipient && recipient->is_string()) out.line("Recipient", recipient->get_ref<const std::string&>());
  if (const std::string* validator = string_member(*intent, "validator")) out.line("Validator", *validator);
  if (const std::string* amount = string_member(*intent, "amount")) {
    const std::string* denom = string_member(*intent, "denom");
    out.line("Amount (base units)", *amount + " " + (denom ? *denom : std::string()));
  }
  out.line("Network fee (base units)", text_of(tx, "fee_amount") + " " + text_of(tx, "fee_denom"));
  return out;
}

}  // namespace

std::string native_review_text(const Json& request, std::string_view wallet, bool evm_layout) {
  return review_summary(request, wallet, evm_layout).text();
}

Result<std::string> checked_review_text(const Json& request, std::string_view wallet, bool evm_layout) {
  Summary summary = review_summary(request, wallet, evm_layout);
  if (summary.refusal()) return err(summary.refusal());
  return summary.text();
}

std::optional<std::string> intake_intent_words(const Json& intent) {
  Summary out;
  say_intake_intent(out, intent);
  // A text that would hide a line or turn its direction is left to the details, not said.
  if (out.sentences().empty() || out.refusal()) return std::nullopt;
  return out.sentences().front();
}

std::string coin_amount_words(U128 amount, std::string_view denom) {
  Summary out;
  return coin_words(out, amount, denom);
}

std::string vault_swap_amount_words(const swap_journal::EvmVaultSwapBinding& binding) {
  Summary out;
  const auto chain_id = parse_decimal_u64(binding.chain_id);
  const settings::EvmChainName* chain = chain_id ? settings::find_evm_chain_name(*chain_id) : nullptr;
  const auto amount = amount_text(binding.source_amount_base_units);
  if (!amount) return out.shown(binding.source_amount_base_units) + " wei";
  return wei_words(u128_to_decimal(*amount), chain, true);
}

std::string vault_swap_words(const swap_journal::EvmVaultSwapBinding& binding) {
  Summary out;
  std::string words = vault_swap_amount_words(binding) + " on the " + out.shown(binding.rail) + " rail";
  if (const auto least = amount_text(binding.min_output_base)) {
    words += ", for at least " + least_output_words(out, *least, binding.target_asset, binding.target_denom) + " at " +
             out.shown(binding.recipient);
  }
  return words;
}

bool contains_bidi_control(std::string_view text) {
  // U+202A..U+202E are E2 80 AA..AE; U+2066..U+2069 are E2 81 A6..A9.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 != 0xE2) continue;
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return true;
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
  }
  return false;
}

Result<ApprovalTexts> approval_texts(const Json& request, std::string_view owner, bool evm_layout) {
  return approval_texts(request, request, owner, evm_layout);
}

Result<ApprovalTexts> approval_texts(const Json& request, const Json& transaction, std::string_view owner,
                                     bool evm_layout) {
  auto review_text = checked_review_text(request, owner, evm_layout);
  if (!review_text) return err(std::move(review_text).error());
  Json subject = Json::object();
  subject["transaction"] = transaction;
  subject["wallet_owner"] = std::string(owner);
  const std::string indented = indented_json_text(subject);
  if (contains_bidi_control(indented)) return err(kMisleadingDirectionText);
  ApprovalTexts texts;
  texts.subject = canonical_json_text(subject);
  texts.message = *review_text + kApprovalNotice + indented;
  return texts;
}

}  // namespace velk::review
