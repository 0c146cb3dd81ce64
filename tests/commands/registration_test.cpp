#include <gtest/gtest.h>

#include <string>

#include "src/app/dispatcher.hpp"
#include "src/commands/vault_commands.hpp"

namespace velk::commands::test {
namespace {

using app::CommandKind;
using app::IdleCheck;

TEST(Registration, EveryCommandHasItsKindAndIdleCheck) {
  app::CommandTable table;
  register_vault_commands(table);
  struct Row {
    const char* name;
    CommandKind kind;
    IdleCheck idle;
  } rows[] = {
      {"vault_status", CommandKind::sync, IdleCheck::none},
      {"device_can_sign", CommandKind::sync, IdleCheck::none},
      {"accounts_list", CommandKind::sync, IdleCheck::before_body},
      {"account_add", CommandKind::sync, IdleCheck::in_body},
      {"account_set_label", CommandKind::sync, IdleCheck::in_body},
      {"account_select", CommandKind::sync, IdleCheck::in_body},
      {"account_retire", CommandKind::sync, IdleCheck::in_body},
      {"view_address", CommandKind::sync, IdleCheck::none},
      {"account_address", CommandKind::sync, IdleCheck::before_body},
      {"eth_address", CommandKind::sync, IdleCheck::before_body},
      {"streaming_requester_public_key", CommandKind::sync, IdleCheck::before_body},
      {"get_safe_address", CommandKind::sync, IdleCheck::none},
      {"vault_secure", CommandKind::async, IdleCheck::none},
      {"set_safe_address", CommandKind::async, IdleCheck::none},
  };
  EXPECT_EQ(table.size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::CommandSpec* spec = table.find(row.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, row.kind);
    EXPECT_EQ(spec->idle_check, row.idle);
  }
  // A second registration adds nothing.
  register_vault_commands(table);
  EXPECT_EQ(table.size(), std::size(rows));
}

}  // namespace
}  // namespace velk::commands::test
