#include "app/commands/command_types.hpp"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "app/bridge_delivery/delivery_request.hpp"
#include "app/eth_rpc/texts.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/intake_submission/intent_submission.hpp"
#include "app/intake_submission/withdraw_request.hpp"
#include "app/net/http.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/settings/asset_units.hpp"
#include "app/vault_swap/never_minable.hpp"
#include "app/vault_swap/reconcile.hpp"
#include "app/vault_swap/views.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::commands {

using app::ArgSignature;
using app::CommandSpec;
using app::PageType;
using app::RecordShape;

namespace {

std::string type_text(const PageType& type) {
  std::string text;
  switch (type.form) {
    case PageType::Form::text: text = "string"; break;
    case PageType::Form::boolean: text = "boolean"; break;
    case PageType::Form::number: text = "number"; break;
    case PageType::Form::null: text = "null"; break;
    case PageType::Form::any: text = "unknown"; break;
    case PageType::Form::never: text = "never"; break;
    case PageType::Form::named: text = std::string(type.name); break;
  }
  if (type.list) text += "[]";
  return text;
}

bool is_identifier(std::string_view key) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
  if (key.empty() || !letter(key.front())) return false;
  for (char c : key) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A string literal type.
std::string literal(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// A property name: the key itself, or quoted when it is not an identifier.
std::string property(std::string_view key) { return is_identifier(key) ? std::string(key) : literal(key); }

// "key: T", "key?: T | null" (may be absent or null) or "key?: T" (may be absent).
std::string member(std::string_view key, const PageType& type, record::Presence presence) {
  switch (presence) {
    case record::Presence::Required: return property(key) + ": " + type_text(type);
    case record::Presence::Optional: return property(key) + "?: " + type_text(type) + " | null";
    case record::Presence::Defaulted: return property(key) + "?: " + type_text(type);
  }
  return property(key) + ": " + type_text(type);
}

std::string args_text(const std::vector<ArgSignature>& args) {
  if (args.empty()) return "NoArgs";
  std::string text = "{ ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += "; ";
    const ArgSignature& arg = args[i];
    text += member(arg.key, arg.type,
                   arg.optional ? record::Presence::Optional : record::Presence::Required);
  }
  return text + " }";
}

}  // namespace

Result<std::string> command_types_typescript(const app::CommandTable& table) {
  const std::vector<const CommandSpec*> commands = table.commands();
  std::string unsigned_names;
  std::map<std::string_view, const RecordShape*> records;  // argument records by name
  for (const CommandSpec* spec : commands) {
    if (!spec->signature) {
      unsigned_names += (unsigned_names.empty() ? "" : ", ") + spec->name;
      continue;
    }
    for (const RecordShape& shape : spec->signature->records) records.emplace(shape.name, &shape);
  }
  if (!unsigned_names.empty()) return err("commands without a signature: " + unsigned_names);

  std::set<std::string_view> imported;  // reply records the page declares itself
  for (const CommandSpec* spec : commands) {
    const PageType& reply = spec->signature->reply;
    if (reply.form == PageType::Form::named && records.count(reply.name) == 0) imported.insert(reply.name);
  }

  std::string out =
      "// The page's view of the native commands: every command name with the arguments it takes and\n"
      "// the reply it gives. Generated from the command list by velk_gen_commands; do not edit.\n"
      "// After changing a command, run scripts/gen-commands.\n";
  if (!imported.empty()) {
    out += "\nimport type { ";
    bool first = true;
    for (std::string_view name : imported) {
      out += (first ? "" : ", ") + std::string(name);
      first = false;
    }
    out += " } from '";
    out += kPageRecordsModule;
    out += "';\n";
  }

  for (const auto& [name, shape] : records) {
    out += "\nexport interface " + std::string(name) + " {\n";
    for (const app::FieldShape& field : shape->fields) {
      out += "  " + member(field.key, field.type, field.presence) + ";\n";
    }
    out += "}\n";
  }

  out += "\n// The arguments of a command that takes none.\nexport type NoArgs = Record<string, never>;\n";

  out += "\nexport type CommandName =";
  for (const CommandSpec* spec : commands) out += "\n  | " + literal(spec->name);
  out += ";\n";

  out += "\nexport interface Commands {\n";
  for (const CommandSpec* spec : commands) {
    out += "  " + property(spec->name) + ": { args: " + args_text(spec->signature->args) +
           "; reply: " + type_text(spec->signature->reply) + " };\n";
  }
  out += "}\n";

  out +=
      "\nexport type Args<N extends CommandName> = Commands[N]['args'];\n"
      "export type Reply<N extends CommandName> = Commands[N]['reply'];\n";
  return out;
}

std::string swap_constants_typescript() {
  std::string out =
      "\n// The vault-swap journal's fixed values: the pool that every swap pays, and the rails with what\n"
      "// each fixes (a route is route_prefix + the target asset in lower case + \"-opening\"; an empty\n"
      "// target_asset takes any asset).\n"
      "export const SWAP_POOL_ADDRESS = " +
      literal(swap_journal::swap::kPoolAddress) +
      ";\n"
      "\nexport interface SwapRail {\n"
      "  rail: string;\n"
      "  chain_id: string;\n"
      "  route_prefix: string;\n"
      "  pay_denom: string;\n"
      "  target_asset: string;\n"
      "  target_denom: string;\n"
      "}\n"
      "\nexport const SWAP_RAILS: readonly SwapRail[] = [\n";
  for (const swap_journal::SwapRail& row : swap_journal::kSwapRails) {
    out += "  { rail: " + literal(row.rail) + ", chain_id: " + literal(row.chain_id) +
           ", route_prefix: " + literal(row.route_prefix) + ", pay_denom: " + literal(row.pay_denom) +
           ", target_asset: " + literal(row.target_asset) + ", target_denom: " + literal(row.target_denom) + " },\n";
  }
  return out + "];\n";
}

std::string swap_states_typescript() {
  const auto words = [](auto&& list) {
    std::string out = "[\n";
    for (std::string_view word : list) out += "  " + literal(word) + ",\n";
    return out + "] as const;\n";
  };
  std::string out =
      "\n// The vault swap's states as the wallet answers them: the record statuses a list item shows with\n"
      "// its record, and the states one evm_vault_swap_reconcile call can answer, in the wallet's order.\n"
      "export const SWAP_LIST_STAGES = ";
  out += words(vault_swap::kListedStages);
  out += "export type SwapListStage = (typeof SWAP_LIST_STAGES)[number];\n\nexport const SWAP_RECONCILE_STATES = ";
  out += words(vault_swap::reconcile_state_words());
  out +=
      "export type SwapReconcileState = (typeof SWAP_RECONCILE_STATES)[number];\n"
      "\n// The wallet's own texts about closing a swap whose payment cannot be mined (or leaving a paid one\n"
      "// whose payment nodes no longer show): its refusals (written for the person), the sentence that\n"
      "// ends a nonce gap's text when a node holds the payment (closing is refused then), and what stands\n"
      "// between an endpoint's name and its own error when one of the two endpoints the wallet asks could\n"
      "// not answer.\n"
      "export const SWAP_CLOSE_REFUSALS: readonly string[] = [\n";
  for (const char* text : {vault_swap::text::kCloseNotConfirmed, vault_swap::text::kCloseOnlyUnpaid,
                           vault_swap::text::kCloseStillPossible, vault_swap::text::kLeaveNotConfirmed,
                           vault_swap::text::kLeaveStillShown}) {
    out += "  " + literal(text) + ",\n";
  }
  out += "];\nexport const SWAP_GAP_HELD = " + literal(vault_swap::text::kGapHeld) + ";\n";
  return out + "export const SWAP_ENDPOINT_COULD_NOT_ANSWER = " + literal(vault_swap::text::kEndpointCouldNotAnswer) + ";\n";
}

std::string settings_typescript(const settings::Settings& settings) {
  std::string out =
      "\n// The settings the page builds operations from, the wallet's own values: the validator a bond to\n"
      "// each host chain delegates to, the account a deposit is paid to on each funding chain, the coins\n"
      "// of the venue pool (in byte order) with the coin the migration converts into one of them, and the\n"
      "// Osmosis endpoint the page asks for join quotes and balances, the one the wallet re-quotes on.\n"
      "export const BOND_VALIDATORS: Readonly<Record<string, string>> = {\n";
  for (const intake::BondHost& host : intake::bond_hosts(settings)) {
    out += "  " + property(host.chain_id) + ": " + literal(host.validator) + ",\n";
  }
  out += "};\n\nexport const DEPOSIT_ACCOUNTS = {\n";
  out += "  sorvat: " + literal(settings.deposit_accounts.sorvat) + ",\n";
  out += "  bridge: " + literal(settings.deposit_accounts.bridge) + ",\n";
  out += "  home: " + literal(settings.deposit_accounts.home) + ",\n";
  out += "} as const;\n\nexport const VENUE_ASSETS: readonly string[] = [\n";
  for (std::string_view denom : cosmos::kVenueAssets) out += "  " + literal(denom) + ",\n";
  out += "];\nexport const VENUE_CONVERT_FROM = " + literal(cosmos::kConvertTokenIn) + ";\n";
  return out + "\nexport const OSMOSIS_RPC = " + literal(settings.osmosis_rpc) + ";\n";
}

std::string asset_units_typescript() {
  std::string out =
      "\n// The wallet's table of coins, from which the approval window names amounts: the Cosmos coins by\n"
      "// denomination, the IBC denominations on Osmosis of the venue's coins with the denomination of\n"
      "// the coin each carries, the digits of an Osmosis pool share, and the assets the bridge quotes.\n"
      "export interface AssetUnit {\n  denom: string;\n  symbol: string;\n  decimals: number;\n}\n"
      "\nexport const ASSET_UNITS: readonly AssetUnit[] = [\n";
  const auto row = [](std::string_view denom, std::string_view symbol, unsigned decimals) {
    return "  { denom: " + literal(denom) + ", symbol: " + literal(symbol) + ", decimals: " + std::to_string(decimals) +
           " },\n";
  };
  for (const settings::AssetUnit& unit : settings::kAssetUnits) out += row(unit.denom, unit.symbol, unit.decimals);
  out += "];\n\nexport const OSMOSIS_IBC: Readonly<Record<string, string>> = {\n";
  for (const settings::OsmosisIbcAsset& ibc : settings::kOsmosisIbcAssets) {
    out += "  " + property(ibc.denom) + ": " + literal(ibc.carries) + ",\n";
  }
  out += "};\n\nexport const POOL_SHARE_DECIMALS = " + std::to_string(settings::kPoolShareDecimals) + ";\n";
  out += "\nexport const BRIDGE_ASSET_UNITS: readonly AssetUnit[] = [\n";
  for (const settings::BridgeAsset& asset : settings::kBridgeAssets) out += row(asset.denom, asset.symbol, asset.decimals);
  return out + "];\n";
}

std::string network_failures_typescript() {
  struct Failure {
    std::string_view prefix;
    std::string_view peer;
  };
  static constexpr Failure kFailures[] = {
      {recovery::text::kQueryFailedPrefix, "chain"},
      {recovery::text::kQueryBodyFailedPrefix, "chain"},
      {eth_rpc::text::kRequestFailedPrefix, "ethereum"},
      {intake_submission::kIntakeRequestFailedPrefix, "intake"},
      {intake_submission::kLpIntakeRequestFailedPrefix, "intake"},
      {bridge_delivery::kDeliveryRequestFailedPrefix, "bridge"},
  };
  std::string out =
      "\n// The beginnings of the native texts that say a peer could not be reached, with the kind of peer.\n"
      "export type NetworkPeer = 'chain' | 'ethereum' | 'intake' | 'bridge';\n"
      "\nexport const NETWORK_FAILURES: readonly { prefix: string; peer: NetworkPeer }[] = [\n";
  for (const Failure& row : kFailures) {
    out += "  { prefix: " + literal(row.prefix) + ", peer: " + literal(row.peer) + " },\n";
  }
  out +=
      "];\n"
      "\n// The HTTP client's own descriptions of a peer that could not be reached: a native text is one\n"
      "// of them, or ends with \": \" and one of them.\n"
      "export const UNREACHABLE_PEER_TEXTS: readonly string[] = [\n";
  for (const std::string& text : net::unreachable_peer_texts()) out += "  " + literal(text) + ",\n";
  return out + "];\n";
}

}  // namespace velk::commands
