/*
 * Checks which commands the register functions put into a command table and with which properties;
 * no command body is run. One test fills a table by hand from two groups, while the others take
 * the full list from build_command_table or pass chosen groups to command_table_from. Those two
 * return either a table or an error text, so each test asserts the outcome before it reads the
 * table. A refused name does not stop the table itself: add skips it and records it, and
 * command_table_from turns such records into its error.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/core/dispatcher.hpp"
#include "app/commands/command_list.hpp"
#include "app/commands/core_commands.hpp"
#include "app/commands/vault_commands.hpp"

namespace velk::commands::test {
namespace {

using app::CommandKind;
using app::IdleCheck;

TEST(Registration, EveryCommandHasItsKindAndIdleCheck) {
  app::CommandTable table;
  register_account_commands(table);
  register_secret_entry_commands(table);
  // Each row holds the expected kind and idle check of one command. The two vary independently:
  // vault_secure is async with no idle check, while account_add is async and checks inside its
  // body.
  struct Row {
    const char* name;
    CommandKind kind;
    IdleCheck idle;
  } rows[] = {
      {"vault_status", CommandKind::sync, IdleCheck::none},
      {"device_can_sign", CommandKind::sync, IdleCheck::none},
      {"accounts_list", CommandKind::sync, IdleCheck::before_body},
      {"account_add", CommandKind::async, IdleCheck::in_body},
      {"account_set_label", CommandKind::async, IdleCheck::in_body},
      {"account_select", CommandKind::async, IdleCheck::in_body},
      {"account_retire", CommandKind::async, IdleCheck::in_body},
      {"view_address", CommandKind::sync, IdleCheck::none},
      {"account_address", CommandKind::sync, IdleCheck::before_body},
      {"eth_address", CommandKind::sync, IdleCheck::before_body},
      {"streaming_requester_public_key", CommandKind::sync, IdleCheck::before_body},
      {"get_safe_address", CommandKind::sync, IdleCheck::none},
      {"vault_secure", CommandKind::async, IdleCheck::none},
      {"set_safe_address", CommandKind::async, IdleCheck::none},
  };
  // The names in the rows are distinct, so an equal size together with a successful find for each
  // row means the table holds exactly these commands. A command added to either group fails here
  // until it gets a row.
  EXPECT_EQ(table.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::CommandSpec* spec = table.find(row.name);
    // A missing command has to end the test here, because the next lines read through the pointer.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, row.kind);
    EXPECT_EQ(spec->idle_check, row.idle);
  }
  // A second registration adds nothing and is kept as refused.
  register_secret_entry_commands(table);
  EXPECT_EQ(table.size(), std::size(rows));
  // The whole vector is compared, so the order counts too: refused names stand in the order in
  // which they were offered.
  EXPECT_EQ(table.refused(), (std::vector<std::string>{"vault_secure", "set_safe_address"}));
}

TEST(Registration, TheCommandListHoldsEveryCommandOnce) {
  auto table = build_command_table();
  ASSERT_TRUE(table.ok()) << table.error();
  const char* names[] = {"app_version", "vault_lock", "vault_unlocked", "vault_keep_alive", "basis_load", "basis_save",
                         "miner_start", "miner_stop", "miner_running", "update_notice", "vault_status",
                         "device_can_sign", "accounts_list", "account_add", "account_set_label", "account_select",
                         "account_retire", "view_address", "account_address", "eth_address",
                         "streaming_requester_public_key", "get_safe_address", "vault_secure", "set_safe_address",
                         "simulate", "sign_and_broadcast", "emergency_sweep", "operation_list", "transaction_list",
                         "transaction_abandon", "transaction_reconcile", "operation_import", "operation_resume",
                         "operation_abandon", "eth_account_info",
                         "eth_transaction_receipt", "eth_estimate_gas", "eth_sign_and_send", "emergency_sweep_eth", "sorvat_submit_withdraw_request",
                         "sorvat_submit_bond_intent", "sorvat_submit_lp_intent",
                         "provider_dir", "provider_list", "provider_intake_store", "provider_audit_stripe",
                         "provider_prove", "provider_retrieve", "provider_onboard_material", "evm_vault_swap_list",
                         "evm_vault_swap_prepare", "evm_vault_swap_reconcile"};
  // The size catches a command that is in the list but not named above, and the loop catches the
  // reverse. Both are needed: swapping one command for another would leave the size unchanged.
  EXPECT_EQ((*table)->size(), std::size(names));
  for (const char* name : names) EXPECT_NE((*table)->find(name), nullptr) << name;
  // The lists, whose cost grows with the history, run as tasks.
  for (const char* list : {"evm_vault_swap_list", "transaction_list", "operation_list"}) {
    const app::CommandSpec* spec = (*table)->find(list);
    ASSERT_NE(spec, nullptr) << list;
    EXPECT_EQ(spec->kind, CommandKind::async) << list;
    EXPECT_EQ(spec->idle_check, IdleCheck::in_body) << list;
  }
  // Preparing and reconciling a swap must be async as well, with the idle check made in the body
  // rather than before it.
  const app::CommandSpec* prepare = (*table)->find("evm_vault_swap_prepare");
  ASSERT_NE(prepare, nullptr);
  EXPECT_EQ(prepare->kind, CommandKind::async);
  EXPECT_EQ(prepare->idle_check, IdleCheck::in_body);
  const app::CommandSpec* reconcile = (*table)->find("evm_vault_swap_reconcile");
  ASSERT_NE(reconcile, nullptr);
  EXPECT_EQ(reconcile->kind, CommandKind::async);
  EXPECT_EQ(reconcile->idle_check, IdleCheck::in_body);
}

// The page's generated command types are written from these signatures.
TEST(Registration, EveryCommandOfTheListDeclaresItsSignature) {
  auto table = build_command_table();
  ASSERT_TRUE(table.ok()) << table.error();
  for (const app::CommandSpec* spec : (*table)->commands()) {
    // A non-fatal check, so one run names every command that lacks a signature instead of stopping
    // at the first.
    EXPECT_TRUE(spec->signature.has_value()) << spec->name;
  }
}

TEST(Registration, ANameRegisteredTwiceStopsTheList) {
  // The miner group is given twice with the account group between. Only the second offer of its
  // three names is refused, so the error lists each once, in registration order, and no account
  // command appears.
  auto table = command_table_from({&commands::register_miner_commands, &register_account_commands,
                                   &commands::register_miner_commands});
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error(), "command registered twice or without a body: miner_start, miner_stop, miner_running");
  app::CommandTable bodiless;
  // The table is empty, so the name cannot be a duplicate: the empty body alone makes add return
  // false and record the name.
  EXPECT_FALSE(bodiless.add({"app_version", app::CommandKind::sync, app::IdleCheck::none, {}}));
  EXPECT_EQ(bodiless.refused(), std::vector<std::string>{"app_version"});
}

}  // namespace
}  // namespace velk::commands::test
