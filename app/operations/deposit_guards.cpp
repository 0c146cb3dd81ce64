/*
 * Checks a payment that funds an operation at two points, before the approval window and again
 * before signing, and refuses it at the first mismatch. preflight_operation takes the address and
 * epoch under the locks, lets them go, and then checks the packet and the pool-join or deposit
 * route, where requests to the chains may take a while. It returns a time only if the epoch is
 * still the same after that wait. guard_operation_deposit works from the journal instead: it finds
 * or makes the operation's record and compares the request with the root's saved deposits.
 */
#include "app/operations/deposit_guards.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "base/values/json_values.hpp"
#include "app/chain_proofs/bond_packet.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/intake/intent_readers.hpp"
#include "app/net/capped_reply.hpp"
#include "app/net/url.hpp"
#include "app/operations/join_quote_check.hpp"
#include "app/operations/operation_packet.hpp"
#include "app/recovery/summaries.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::operations {
namespace {

// How long the chain-owned target and venue queries, and each quote request, may take.
constexpr std::chrono::seconds kChainFactTimeout{20};
constexpr std::chrono::seconds kQuoteTimeout{12};

// A memo that is not JSON, or not an object with a string "type", counts as an ordinary memo and
// gives false, not an error. The type must match one of the two words exactly.
bool names_operation_type(const std::string& memo) {
  auto value = parse_json(memo);
  if (!value || !value->is_object()) return false;
  auto type = value->find("type");
  if (type == value->end() || !type->is_string()) return false;
  const std::string& word = type->get_ref<const std::string&>();
  return word == "sorvat_native_yield_bond" || word == "sorvat_venue_lp_bond";
}

Result<net::HttpClient> chain_fact_client(const app::Services& services, std::chrono::nanoseconds timeout) {
  net::HttpClientOptions options;
  options.timeout = timeout;
  // A redirect is handed back as the reply itself, so a 302 from the target query fails the 2xx
  // check in the callers of fetch_ica_target.
  options.follow_redirects = false;
  options.transport = services.settings_or_built_in()->transport;
  // Without an injected `http` service the client is built directly from the same options, so the
  // timeout, redirect and transport choices are passed on either way.
  auto client = services.http ? services.http->build_client(std::move(options))
                              : net::build_http_client(std::move(options));
  if (!client) return err(net::http_error_text(client.error()));
  return std::move(*client);
}

// GET {Sorvat REST}/native-yield/ica/{address}?host={host}, read through the service-reply cap.
// The host is one of the fixed table ids and goes in as it is.
Result<net::CappedJsonReply> fetch_ica_target(const app::Services& services, const settings::Settings& settings,
                                              std::string_view address, std::string_view host) {
  auto client = chain_fact_client(services, kChainFactTimeout);
  if (!client) return err(std::move(client).error());
  std::string url = settings.sorvat_rest_base + "/native-yield/ica/";
  url += address;
  url += "?host=";
  url += host;
  auto response = client->send(net::HttpRequest::get(url));
  if (!response) return err(net::http_error_text(response.error()));
  return net::read_capped_json_reply(std::move(*response), net::kSorvatRestService);
}

bool ok_status_code(std::uint16_t status) { return status >= 200 && status <= 299; }

// Absent on both sides, or present on both and JSON-equal.
bool same_member(const Json& left, std::string_view left_key, const Json& right, std::string_view right_key) {
  const Json* a = json_member(left, left_key);
  const Json* b = json_member(right, right_key);
  // With at least one pointer null, the comparison is true just when both are null, and neither is
  // dereferenced below.
  if (a == nullptr || b == nullptr) return a == b;
  return json_structurally_equal(*a, *b);
}

// A missing member or one of another type gives false, so unlike same_member this cannot pass on
// absence.
bool string_member_is(const Json& object, std::string_view key, std::string_view expected) {
  const Json* value = json_member(object, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// A snapshot of the session for use after the locks are released. The address holds good only
// while the session's epoch still equals the one stored here.
struct SessionFacts {
  std::string sorvat_address;
  std::uint64_t epoch = 0;
};

// The address and epoch are read inside the same locked section, so they belong to one session.
// Both locks are gone on return, which leaves the wallet usable while the preflight waits on the
// network.
Result<SessionFacts> read_session_facts(app::WalletState& state) {
  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<SessionFacts> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    auto address = active_cosmos_address(vault->get(), "sorvat");
    if (!address) return err(vault_error_message(address.error()));
    return SessionFacts{std::move(*address), state.session_epoch()};
  });
}

// Needs a request with an operation context, which preflight_operation has checked by then. The
// order runs from the local check, through the venue account, to the chain head and the quote, and
// then repeats the checks that waiting can spoil.
Result<std::uint64_t> preflight_join(const app::Services& services, const settings::Settings& settings,
                                     app::WalletState& state, const requests::SignRequest& request,
                                     const SessionFacts& facts) {
  const Json& intent = request.operation_context->intent;
  if (auto fresh = chain_proofs::verify_join_context(settings, request, facts.sorvat_address,
                                                     services.wall_clock->unix_millis());
      !fresh)
    return err(std::move(fresh).error());
  const Json* join_member = json_member(intent, "join");
  const Json join = join_member != nullptr ? *join_member : Json(nullptr);

  // The account, port and channel that the chain reports for this address must equal those in the
  // join; a non-2xx reply is refused with the same text as a difference.
  auto venue = fetch_ica_target(services, settings, facts.sorvat_address, settings::kOsmosisChainId);
  if (!venue) return err(std::move(venue).error());
  if (!ok_status_code(venue->status) || !same_member(venue->object, "ica_address", join, "senderIca") ||
      !same_member(venue->object, "controller_port", join, "controllerPort") ||
      !same_member(venue->object, "channel_id", join, "controllerChannelId"))
    return err(kVenueChangedText);

  auto client = chain_fact_client(services, kQuoteTimeout);
  if (!client) return err(std::move(client).error());
  auto status_url = chain_proofs::endpoint_url(settings.osmosis_rpc, "/status");
  if (!status_url) return err(std::move(status_url).error());
  auto status = send_osmosis_quote_request(*client, net::serialize_url(*status_url));
  if (!status) return err(std::move(status).error());
  // The head is read before the quote because verify_join_quote_reply needs it to judge the quote.
  // The check takes the current time, so it is made as soon as the status reply is in.
  auto head = check_quote_source_head(*status, services.wall_clock->unix_millis());
  if (!head) return err(std::move(head).error());
  auto query = encode_join_quote_query(join);
  if (!query) return err(std::move(query).error());
  auto quote_url = chain_proofs::endpoint_url(settings.osmosis_rpc, "/abci_query");
  if (!quote_url) return err(std::move(quote_url).error());
  // The RPC's URI form expects a string argument inside double quotes and bytes as hex after 0x,
  // so query bytes 10 05 are sent as 0x1005. Without the quotes the path would not be read as a
  // string.
  net::append_query_pair(*quote_url, "path", std::string("\"") + std::string(chain_proofs::kJoinQueryPath) + "\"");
  net::append_query_pair(*quote_url, "data", "0x" + to_hex(*query));
  net::append_query_pair(*quote_url, "prove", "false");
  auto quote = send_osmosis_quote_request(*client, net::serialize_url(*quote_url));
  if (!quote) return err(std::move(quote).error());
  if (auto verified = verify_join_quote_reply(*quote, join, *head); !verified) return err(std::move(verified).error());

  // The address used above may no longer be the active one after three requests, so a changed
  // epoch voids the whole result.
  if (state.session_epoch() != facts.epoch) return err(kJoinPreflightEpochText);
  // The same check as at the start, with a new clock reading: timeouts of 20, 12 and 12 seconds
  // allow up to 44 seconds of waiting, in which a join that was fresh can expire.
  if (auto fresh = chain_proofs::verify_join_context(settings, request, facts.sorvat_address,
                                                     services.wall_clock->unix_millis());
      !fresh)
    return err(std::move(fresh).error());
  return services.wall_clock->unix_millis();
}

// The direct bond's return channel, denomination and chain-owned target.
Status<> preflight_direct_bond(const app::Services& services, const settings::Settings& settings, const SessionFacts& facts,
                               const Json& packet, std::string_view host, const intent::IbcTransfer& transfer) {
  const std::optional<std::string_view> channel = direct_bond_channel(host);
  if (!channel) return err(kDirectHostNotEnabledText);
  const std::optional<intake::BondHost> row = chain_proofs::bond_host_validator(settings, host);
  if (!row) return err(kDirectHostNotEnabledText);
  // The denomination must be the one that the host's staking token has over this same channel, so
  // that sending it back through the channel is a one-hop return. The packet memo must be empty
  // here, whereas the Core route requires the root memo in it.
  if (transfer.source_channel != *channel || transfer.denom != ics20_denom(*channel, row->staking_denom) ||
      !transfer.packet_memo.empty())
    return err(kDirectReturnText);

  auto target = fetch_ica_target(services, settings, facts.sorvat_address, host);
  if (!target) return err(std::move(target).error());
  auto entering = intake::required_json_i64(packet, "EnteringRelayerGasUnits");
  if (!entering) return err(std::move(entering).error());
  auto relay = intake::required_json_i64(packet, "SorvatRelayerGasUnits");
  if (!relay) return err(std::move(relay).error());
  const Json& answer = target->object;
  const Json* ready = json_member(answer, "bond_direct_ready");
  const std::optional<std::int64_t> envelope = json_to_i64(json_member(answer, "bond_gas_envelope_units"));
  // Absent or mistyped fields are refused like wrong ones: "bond_direct_ready" has to be the
  // boolean true, not a string. The gas envelope must equal the sum exactly, so 300000 entering
  // and 200000 relay units need 500000, and a larger envelope is refused too.
  if (!ok_status_code(target->status) || ready == nullptr || !ready->is_boolean() || !ready->get<bool>() ||
      !string_member_is(answer, "host_id", host) ||
      !string_member_is(answer, "bond_deposit_account", transfer.receiver) ||
      !string_member_is(answer, "sorvat_to_host_channel", *channel) || !envelope || *envelope != *entering + *relay)
    return err(kDirectTargetText);
  return ok_status;
}

// The funding route of a bond or LP deposit; nothing is asked of the network but a direct bond's
// target.
Status<> preflight_deposit(const app::Services& services, const settings::Settings& settings,
                           const requests::SignRequest& request, const SessionFacts& facts) {
  const requests::Context& context = *request.operation_context;
  auto packet = operation_packet_object(context.intent);
  if (!packet) return err(std::move(packet).error());
  auto source_chain = intake::required_json_string(*packet, "SourceChain");
  if (!source_chain) return err(std::move(source_chain).error());
  const std::optional<FundingSource> source = funding_source(settings, *source_chain);
  if (!source) return err(kSourceNotEnabledText);
  // Trailing slashes are removed from the request's side alone, so the source's own base must be
  // held without one to match.
  if (request.prefix != source->prefix || cosmos::strip_trailing_slashes(request.rest) != source->rest)
    return err(kSourceDiffersText);
  auto host = intake::required_json_string(*packet, "HostID");
  if (!host) return err(std::move(host).error());
  const auto* send = std::get_if<intent::Send>(&request.intent);
  const auto* transfer = std::get_if<intent::IbcTransfer>(&request.intent);
  // A self-stake bond has two permitted pairings, an IBC transfer from "core" or a bank send on
  // "bridge". A bank send on "core" is refused here, before its amounts are looked at.
  if (context.kind == requests::OperationKind::Bond && is_self_stake_host(*host) &&
      !(transfer != nullptr && *source_chain == "core") && !(send != nullptr && *source_chain == "bridge"))
    return err(kSelfStakeRouteText);
  auto gross = intake::required_json_i64(*packet, "GrossDepositUnits");
  if (!gross) return err(std::move(gross).error());
  // The amount is compared as decimal text, so for 2500000 units the request must say "2500000";
  // "02500000" is a different amount to this check.
  const std::string gross_text = std::to_string(*gross);
  auto denom = intake::required_json_string(*packet, "SourceDenom");
  if (!denom) return err(std::move(denom).error());

  if (send != nullptr) {
    if (send->to != source->deposit_account || send->denom != *denom || send->amount != gross_text)
      return err(kBankDepositChangedText);
    auto memo = operation_memo_error(parse_json(request.memo));
    if (!memo) return err(std::move(memo).error());
    auto root_memo = operation_root_memo(context);
    if (!root_memo) return err(std::move(root_memo).error());
    // Both memos are compared as parsed JSON, so spacing in the signed memo does not matter while
    // a changed value does.
    if (!json_structurally_equal(*memo, *root_memo)) return err(kBankDepositChangedText);
    return ok_status;
  }
  if (transfer == nullptr) return err(kFundingKindText);
  // An LP operation can therefore be funded by a bank send but not by a transfer. The outer memo
  // must be empty, because on the Core route the root memo travels in the packet memo.
  if (context.kind != requests::OperationKind::Bond || transfer->denom != *denom || transfer->amount != gross_text ||
      !request.memo.empty())
    return err(kIbcDepositChangedText);
  // A "sorvat" source leads to the direct bond, the one branch that asks the network. What remains
  // after the next line is a self-stake bond from "core".
  if (*source_chain == "sorvat") return preflight_direct_bond(services, settings, facts, *packet, *host, *transfer);
  if (*source_chain != "core" || !is_self_stake_host(*host)) return err(kIbcRouteNotEnabledText);
  // The receiver is the Bridge deposit account from the settings, not the deposit account of the
  // source chain that a bank send has to name.
  if (transfer->source_channel != kCoreSelfStakeChannel || transfer->receiver != settings.deposit_accounts.bridge)
    return err(kSelfStakeChangedText);
  auto packet_memo = operation_packet_memo_error(parse_json(transfer->packet_memo));
  if (!packet_memo) return err(std::move(packet_memo).error());
  auto root_memo = operation_root_memo(context);
  if (!root_memo) return err(std::move(root_memo).error());
  if (!json_structurally_equal(*packet_memo, *root_memo)) return err(kSelfStakeChangedText);
  return ok_status;
}

}  // namespace

bool declares_operation_memo(const requests::SignRequest& request) {
  if (names_operation_type(request.memo)) return true;
  const auto* transfer = std::get_if<intent::IbcTransfer>(&request.intent);
  return transfer != nullptr && names_operation_type(transfer->packet_memo);
}

// The packet is checked before a route is chosen, so a mismatch there costs no request. The join
// route compares the epoch itself and returns directly; the deposit route relies on the comparison
// at the end.
Result<std::uint64_t> preflight_operation(const app::Services& services, app::WalletState& state,
                                          const requests::SignRequest& request) {
  if (!request.operation_context) {
    if (declares_operation_memo(request) || std::holds_alternative<intent::VenueJoin>(request.intent))
      return err(kIncompleteOperationText);
    return services.wall_clock->unix_millis();
  }
  auto facts = read_session_facts(state);
  if (!facts) return err(std::move(facts).error());
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  if (auto checked = check_operation_packet(*settings, *request.operation_context, facts->sorvat_address); !checked)
    return err(std::move(checked).error());
  if (request.operation_context->kind == requests::OperationKind::LpJoin)
    return preflight_join(services, *settings, state, request, *facts);
  if (auto routed = preflight_deposit(services, *settings, request, *facts); !routed)
    return err(std::move(routed).error());
  if (state.session_epoch() != facts->epoch) return err(kPreflightEpochText);
  return services.wall_clock->unix_millis();
}

Status<> guard_operation_deposit(const journal::JournalContext& journal, const settings::Settings& settings,
                                 const WallClock& clock, const requests::SignRequest& request) {
  if (!request.operation_context) return ok_status;
  const requests::Context& context = *request.operation_context;
  // The address is read again from the vault that the journal works with, so the packet is checked
  // against the account that is active now, not the one seen by the preflight.
  auto address = active_cosmos_address(journal.vault, "sorvat");
  if (!address) return err(vault_error_message(address.error()));
  if (auto checked = check_operation_packet(settings, context, *address); !checked)
    return err(std::move(checked).error());
  // From here on a refusal leaves the record in place, and a retry with the same intent finds it
  // again. Its root is also the key for the saved deposits below.
  auto record = journal::create_operation_record(journal, context.kind, context.intent);
  if (!record) return err(journal::journal_error_message(record.error()));
  if (record->funding_receipt) return err(kAlreadyFundedText);
  // The response is what admit_operation journals when it is called with a reply, so that call
  // must come before an LP deposit.
  if (context.kind == requests::OperationKind::Lp && !record->admission_response) return err(kLpNotAdmittedText);
  if (context.kind == requests::OperationKind::LpJoin) {
    // The approval window may have stayed open for long after the preflight, so the join is
    // measured against the clock once more just before signing.
    if (auto fresh = chain_proofs::verify_join_context(settings, request, *address, clock.unix_millis()); !fresh)
      return err(std::move(fresh).error());
  }
  // Saved requests are compared with this serialized form, so the exact same deposit can pass
  // again while a changed one cannot.
  const Json current = requests::serialize_sign_request(request);
  auto saved = journal::list_transaction_records(journal);
  if (!saved) return err(journal::journal_error_message(saved.error()));
  for (const journal::TransactionRecord* linked : recovery::find_transactions_for_root(*saved, record->root)) {
    // A deposit blocks others while its outcome is unknown or when it succeeded. After one that
    // failed with code 5 a different amount may be signed; after a pending one just the identical
    // request passes.
    const bool counts = !linked->outcome || linked->outcome->code == 0;
    if (counts && !json_structurally_equal(linked->request, current)) return err(kSecondDepositText);
  }
  return ok_status;
}

}  // namespace velk::operations
