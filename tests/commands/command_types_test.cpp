#include "app/commands/command_types.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_file.hpp"
#include "app/vault_swap/reconcile.hpp"

namespace velk::commands::test {
namespace {

using app::args::optional_count;
using app::args::optional_text;

struct Leg {
  std::string denom;
  std::vector<std::string> tags;
};
inline constexpr auto kLeg = record::define<Leg>("Leg", record::required("pay-to", &Leg::denom),
                                                 record::defaulted("tags", &Leg::tags));
struct Plan {
  std::optional<std::uint32_t> limit;
  std::vector<Leg> legs;
};
inline constexpr auto kPlan = record::define<Plan>("Plan", record::optional("limit", &Plan::limit),
                                                   record::required("legs", &Plan::legs, record::list(kLeg)));

CommandResult nothing(CommandCall&) { return ReplyValue::null(); }

TEST(CommandTypes, WritesNamesArgumentsRepliesAndArgumentRecords) {
  app::CommandTable table;
  table.add(app::command("plan_run", CommandKind::async, IdleCheck::none,
                         takes(app::args::record("plan", kPlan), optional_text("rpc"), optional_count("words")),
                         replies::list_of(replies::named("Outcome")),
                         [](CommandCall&, Plan, std::optional<std::string>, std::optional<std::uint64_t>) {
                           return CommandResult(ReplyValue::null());
                         }));
  table.add(app::command("legs_check", CommandKind::sync, IdleCheck::none, takes(app::args::records("legs", kLeg)),
                         replies::named("Outcome"), [](CommandCall&, std::vector<Leg>) {
                           return CommandResult(ReplyValue::null());
                         }));
  table.add(app::command("miner_idle", CommandKind::sync, IdleCheck::none, takes(), replies::never, &nothing));
  table.add(app::command("answer", CommandKind::sync, IdleCheck::none, takes(), replies::any, &nothing));

  auto module = command_types_typescript(table);
  ASSERT_TRUE(module.ok()) << module.error();
  EXPECT_EQ(*module, R"(// The page's view of the native commands: every command name with the arguments it takes and
// the reply it gives. Generated from the command list by velk_gen_commands; do not edit.
// After changing a command, run scripts/gen-commands.

import type { Outcome } from '../records';

export interface Leg {
  'pay-to': string;
  tags?: string[];
}

export interface Plan {
  limit?: number | null;
  legs: Leg[];
}

// The arguments of a command that takes none.
export type NoArgs = Record<string, never>;

export type CommandName =
  | 'answer'
  | 'legs_check'
  | 'miner_idle'
  | 'plan_run';

export interface Commands {
  answer: { args: NoArgs; reply: unknown };
  legs_check: { args: { legs: Leg[] }; reply: Outcome };
  miner_idle: { args: NoArgs; reply: never };
  plan_run: { args: { plan: Plan; rpc?: string | null; words?: number | null }; reply: Outcome[] };
}

export type Args<N extends CommandName> = Commands[N]['args'];
export type Reply<N extends CommandName> = Commands[N]['reply'];
)");
}

TEST(CommandTypes, RefusesCommandsWithoutASignature) {
  app::CommandTable table;
  table.add(app::command("app_version", CommandKind::sync, IdleCheck::none, takes(), replies::text, &nothing));
  table.add({"vault_lock", CommandKind::sync, IdleCheck::none, &nothing});
  table.add({"miner_stop", CommandKind::sync, IdleCheck::none, &nothing});
  auto module = command_types_typescript(table);
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.error(), "commands without a signature: miner_stop, vault_lock");
}

// The page builds a swap's review from these lines alone, so each rail's fixed values must reach it
// exactly as the journal checks them.
TEST(CommandTypes, WritesThePoolAndEveryRailOfTheSwapJournal) {
  const std::string module = swap_constants_typescript();
  EXPECT_NE(module.find("export const SWAP_POOL_ADDRESS = '0x3445b025977ca236335563117b4a69789d0889a4';\n"),
            std::string::npos);
  for (const char* line : {
           "  { rail: 'eth-cosmos', chain_id: '1', route_prefix: 'ethereum-eth-', pay_denom: 'ueth', target_asset: '', "
           "target_denom: '' },\n",
           "  { rail: 'pol-cosmos', chain_id: '137', route_prefix: 'polygon-pol-', pay_denom: 'upol', target_asset: '', "
           "target_denom: '' },\n",
           "  { rail: 'eth-pol', chain_id: '1', route_prefix: 'ethereum-eth-', pay_denom: 'ueth', target_asset: 'POL', "
           "target_denom: 'upol' },\n",
           "  { rail: 'pol-eth', chain_id: '137', route_prefix: 'polygon-pol-', pay_denom: 'upol', target_asset: 'ETH', "
           "target_denom: 'ueth' },\n",
       }) {
    EXPECT_NE(module.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(module.ends_with("];\n"));
}

// The page builds bonds, deposits, the venue migration and the pool join's quotes from these lines
// alone: each value comes from the settings the wallet checks against, not from a copy.
TEST(CommandTypes, WritesTheSettingsThePageBuildsOperationsFrom) {
  settings::Settings settings = settings::built_in_settings();
  settings.bond_validators.celestia = "celestiavaloper1own";
  settings.bond_validators.lava = "lava@valoper1own";
  settings.deposit_accounts.sorvat = "sorvat1own";
  settings.deposit_accounts.bridge = "bridge1own";
  settings.osmosis_rpc = "https://osmosis.example";
  const std::string module = settings_typescript(settings);
  for (const char* line : {
           "export const BOND_VALIDATORS: Readonly<Record<string, string>> = {\n  celestia: 'celestiavaloper1own',\n",
           "  'osmosis-1': 'osmovaloper13h0f8u6supv0mwds8npvf8jjyg8g2a4lud6n8c',\n",
           "  'lava-mainnet-1': 'lava@valoper1own',\n};\n",
           "export const DEPOSIT_ACCOUNTS = {\n  sorvat: 'sorvat1own',\n  bridge: 'bridge1own',\n",
           "export const VENUE_ASSETS: readonly string[] = [\n"
           "  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378',\n",
           "  'uosmo',\n];\n"
           "export const VENUE_CONVERT_FROM = 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4';\n",
           "export const OSMOSIS_RPC = 'https://osmosis.example';\n",
       }) {
    EXPECT_NE(module.find(line), std::string::npos) << line;
  }
}

// The page names amounts from these lines alone, as the approval window does from the same rows.
TEST(CommandTypes, WritesTheWalletsCoinTable) {
  const std::string module = asset_units_typescript();
  for (const char* line : {
           "export const ASSET_UNITS: readonly AssetUnit[] = [\n  { denom: 'uvelk', symbol: 'VELK', decimals: 6 },\n",
           "  { denom: 'usorvat', symbol: 'SORVAT', decimals: 6 },\n  { denom: 'ubridge', symbol: 'BRIDGE', decimals: 6 },\n",
           "  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378': 'ulava',\n",
           "export const POOL_SHARE_DECIMALS = 18;\n",
           "export const BRIDGE_ASSET_UNITS: readonly AssetUnit[] = [\n  { denom: 'uinj', symbol: 'INJ', decimals: 18 },\n",
           "  { denom: 'uzeph', symbol: 'ZEPH', decimals: 12 },\n",
       }) {
    EXPECT_NE(module.find(line), std::string::npos) << line;
  }
}

// Every state the reconcile can answer reaches the page: the list is walked from the enum, so no
// member may stand apart from the others (a value with a word after one without would be missed).
TEST(CommandTypes, WritesEveryReconcileStateOfTheWallet) {
  using vault_swap::EvmVaultSwapReconcileState;
  const std::vector<std::string_view> words = vault_swap::reconcile_state_words();
  ASSERT_FALSE(words.empty());
  for (int value = 0; value < 1024; ++value) {
    const auto word = vault_swap::known_reconcile_state_word(static_cast<EvmVaultSwapReconcileState>(value));
    if (static_cast<std::size_t>(value) < words.size()) {
      ASSERT_TRUE(word.has_value()) << value;
      EXPECT_EQ(*word, words[static_cast<std::size_t>(value)]);
    } else {
      EXPECT_FALSE(word.has_value()) << "state " << value << " (" << word.value_or("") << ") is left out of the list";
    }
  }
  EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), words.size());

  const std::string module = swap_states_typescript();
  std::string states = "export const SWAP_RECONCILE_STATES = [\n";
  for (std::string_view word : words) states += "  '" + std::string(word) + "',\n";
  EXPECT_NE(module.find(states + "] as const;\n"), std::string::npos) << module;
  for (const char* state : {"'pending'", "'never_minable'", "'closed_never_mined'", "'nonce_gap'"}) {
    EXPECT_NE(states.find(state), std::string::npos) << state;
  }
  for (const char* line : {
           "export const SWAP_LIST_STAGES = [\n  'prepared',\n  'source_succeeded',\n  'source_reverted_manual',\n"
           "  'delivered',\n  'closed_never_mined',\n  'left_receipt_gone',\n] as const;\n",
           "export const SWAP_GAP_HELD = 'A node holds this payment and will mine it then.';\n",
           "export const SWAP_ENDPOINT_COULD_NOT_ANSWER = ' could not answer: ';\n",
           "  'Closing was not confirmed; the swap stays open',\n",
           "  'Leaving was not confirmed; the swap stays open',\n",
       }) {
    EXPECT_NE(module.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velk::commands::test
