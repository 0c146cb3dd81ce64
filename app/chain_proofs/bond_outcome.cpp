/*
 * Establishes from chain replies whether a saved bond's packet was acknowledged, and builds the
 * evidence record when it was. find_bond_outcome asks the locator for the controller transaction,
 * ties the locator to the saved packet, verifies that transaction and then searches for
 * acknowledgements of the packet it sent. Each request is built from the reply before it, so the
 * steps cannot be reordered or run side by side. An empty result means no outcome yet and is
 * distinct from an error.
 */
#include "app/chain_proofs/bond_outcome.hpp"

#include <utility>
#include <vector>

#include "base/common/decimal.hpp"
#include "base/values/json_values.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/join_records.hpp"

namespace velk::chain_proofs {
namespace {

constexpr std::string_view kBindingText = "bond receipt locator does not bind the saved intent and own ICA";

bool is_string_equal(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// The locator reply and its bond locator belong to this operation, this wallet and its ICA.
bool binds_operation(const Json& reply, const Json& locator, const Json& packet, std::string_view root,
                     std::string_view host_id, std::string_view wallet, std::string_view amount) {
  // These members are compared with one another rather than with a known text, so their presence
  // is tested first; otherwise two absent members could count as a match.
  const Json* host_account = json_member(locator, "host_account");
  const Json* ica_address = json_member(reply, "ica_address");
  const Json* validator = json_member(locator, "validator");
  const Json* packet_validator = json_member(packet, "ValidatorAddress");
  const Json* resolved = json_member(reply, "resolved");
  // The wallet is tied in twice: through the port, where wallet "w1" needs "icacontroller-w1", and
  // through the reply's own wallet field. `resolved` must be a JSON true, not merely present.
  return is_string_equal(member_or_null(locator, "operation_root"), root) && host_account != nullptr &&
         ica_address != nullptr && json_structurally_equal(*host_account, *ica_address) &&
         is_string_equal(member_or_null(locator, "controller_port"), "icacontroller-" + std::string(wallet)) &&
         is_string_equal(member_or_null(locator, "amount"), amount) && validator != nullptr &&
         packet_validator != nullptr && json_structurally_equal(*validator, *packet_validator) &&
         is_string_equal(member_or_null(reply, "host_id"), host_id) &&
         is_string_equal(member_or_null(reply, "sorvat_wallet"), wallet) && resolved != nullptr &&
         resolved->is_boolean() && resolved->get<bool>();
}

}  // namespace

Result<std::string> bond_ack_search_query(const ReceiptAttributes& packet) {
  auto terms = collect_ack_packet_terms(packet);
  if (!terms) return err(std::move(terms).error());
  // The double quotes are part of the value, since CometBFT expects a string parameter of a GET
  // call in quotes. Terms a and b become "a AND b" within a single pair.
  std::string query = "\"";
  for (std::size_t i = 0; i < terms->size(); ++i) {
    if (i > 0) query += " AND ";
    query += (*terms)[i];
  }
  query += '"';
  return query;
}

// Dereferences the pointers of `parts` without a test, so the caller must set all five. They are
// borrowed for the call only.
Json build_bond_receipt_evidence(const BondEvidenceParts& parts) {
  Json packet = Json::object();
  for (const auto& [name, value] : parts.sent->packet) packet[name] = value;
  // The controller reply keeps its height under "result", whereas a search item has hash and
  // height at its own top level.
  const Json& controller_result = member_or_null(*parts.controller, "result");
  return Json{{"schema", kBondReceiptEvidenceSchema},
              {"operationRoot", parts.operation_root},
              {"controllerTxHash", member_or_null(*parts.locator, "controller_tx_hash")},
              {"controllerHeight", member_or_null(controller_result, "height")},
              {"acknowledgementTxHash", member_or_null(*parts.item, "hash")},
              {"acknowledgementHeight", member_or_null(*parts.item, "height")},
              {"hostVerdict", parts.acknowledgement->verdict},
              {"acknowledgementHex", parts.acknowledgement->acknowledgement_hex},
              {"packetDataHex", to_hex(parts.sent->packet_data)},
              {"packet", std::move(packet)},
              {"hostId", parts.host_id},
              {"hostAccount", member_or_null(*parts.locator, "host_account")},
              {"amount", parts.amount},
              {"validator", member_or_null(*parts.locator, "validator")}};
}

Result<std::optional<Json>> find_bond_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                              const ReceiptFetchLimits& limits) {
  using Outcome = std::optional<Json>;
  const Json* message = json_member(operation.intent, "message");
  const Json* packet = message != nullptr ? json_member(*message, "packet") : nullptr;
  if (packet == nullptr) return err("bond packet missing");
  auto host_id = join_text_field(*packet, "HostID");
  if (!host_id) return err(std::move(host_id).error());
  // For these two host ids the answer is no outcome, given before a request is sent; the caller
  // cannot tell it from a bond still pending.
  if (*host_id == "akashnet-2" || *host_id == "axelar-dojo-1") return Outcome{};
  auto wallet = join_text_field(*packet, "SorvatWalletAddress");
  if (!wallet) return err(std::move(wallet).error());

  const auto settings = services.settings_or_built_in();
  auto locator_url = endpoint_url(settings->sorvat_rest_base, "/native-yield/ica/" + *wallet);
  if (!locator_url) return err(std::move(locator_url).error());
  net::append_query_pair(*locator_url, "host", *host_id);
  net::append_query_pair(*locator_url, "operation_root", operation.root);
  auto reply = fetch_locator_json(services, net::serialize_url(*locator_url), limits);
  if (!reply) return err(std::move(reply).error());
  // Refers into `reply`, which therefore has to stay alive and unchanged until the evidence is
  // built.
  const Json& locator = member_or_null(*reply, "bond_operation");
  // Any other status, or a reply without a locator, is no outcome yet and not an error. This comes
  // before the binding check, which needs the members of a located bond.
  if (!is_string_equal(member_or_null(locator, "status"), "located")) return Outcome{};

  const Json& units = member_or_null(*packet, "ICAPrincipalUnits");
  auto principal = bridge_delivery::receipt_decimal_text(json_canonical_u128(units, "principal"));
  if (!principal) return err(std::move(principal).error());
  // Writing the parsed number out again gives one canonical spelling, which is both compared with
  // the locator's amount and recorded in the evidence.
  const std::string amount = u128_to_decimal(*principal);
  // Done before the locator's transaction hash is used, so a locator for another operation, wallet
  // or host leads to no further request.
  if (!binds_operation(*reply, locator, *packet, operation.root, *host_id, *wallet, amount))
    return err(std::string(kBindingText));

  auto tx_url = endpoint_url(settings->sorvat_rpc_base, "/tx");
  if (!tx_url) return err(std::move(tx_url).error());
  auto controller_hash = join_text_field(locator, "controller_tx_hash");
  if (!controller_hash) return err(std::move(controller_hash).error());
  // The URL takes the hash with "0x" in front, while the fetch below is given the same hash
  // without it.
  net::append_query_pair(*tx_url, "hash", "0x" + *controller_hash);
  auto controller = fetch_comet_tx_json(services, net::serialize_url(*tx_url), *controller_hash, limits);
  if (!controller) return err(std::move(controller).error());
  // The search and the acknowledgement check use the packet taken from this verified transaction,
  // not values claimed by the locator.
  auto sent = verify_bond_controller_tx(*settings, *controller, *host_id, locator);
  if (!sent) return err(std::move(sent).error());

  auto query = bond_ack_search_query(sent->packet);
  if (!query) return err(std::move(query).error());
  auto search_url = endpoint_url(settings->sorvat_rpc_base, "/tx_search");
  if (!search_url) return err(std::move(search_url).error());
  net::append_query_pair(*search_url, "query", *query);
  net::append_query_pair(*search_url, "prove", "false");
  net::append_query_pair(*search_url, "page", "1");
  // Two items are enough to tell a single acknowledgement from several.
  net::append_query_pair(*search_url, "per_page", "2");
  auto search = fetch_receipt_json(services, net::serialize_url(*search_url), limits);
  if (!search) return err(std::move(search).error());
  const Json& items = member_or_null(member_or_null(*search, "result"), "txs");
  // A missing list is an error, while an empty one passes and ends as no outcome yet.
  if (!items.is_array()) return err("bond acknowledgement search missing");

  std::vector<Json> found;
  for (const Json& item : items) {
    auto acknowledgement = verify_bond_acknowledgement(item, sent->packet, sent->packet_data);
    // The result has two levels: a failure here ends the whole search, even if an earlier item was
    // already accepted, while an empty inner value only skips the item.
    if (!acknowledgement) return err(std::move(acknowledgement).error());
    if (!*acknowledgement) continue;
    // The pointers refer to locals and to the current item. That holds because the record is built
    // at once and keeps none of them.
    found.push_back(build_bond_receipt_evidence(BondEvidenceParts{
        .operation_root = operation.root,
        .host_id = *host_id,
        .amount = amount,
        .locator = &locator,
        .controller = &*controller,
        .item = &item,
        .sent = &*sent,
        .acknowledgement = &**acknowledgement,
    }));
  }
  // With two proven receipts nothing here decides which one is terminal, so neither is returned.
  // One proven item beside a skipped one is still a single outcome.
  if (found.size() > 1) return err("multiple bond terminal receipts");
  if (found.empty()) return Outcome{};
  return Outcome{std::move(found.front())};
}

}  // namespace velk::chain_proofs
