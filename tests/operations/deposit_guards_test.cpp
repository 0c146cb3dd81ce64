// The deposit guards for signing requests without an operation context, and the refusal of those
// with one.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/operations/deposit_guards.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/files.hpp"

namespace velk::operations {
namespace {

// Puts the memo on the request itself, next to the intent.
requests::SignRequest send_with_memo(std::string memo) {
  requests::SignRequest request;
  request.memo = std::move(memo);
  request.intent = intent::Send{"velk1to", "uvelk", "1000"};
  return request;
}

// Puts the memo inside the transfer intent, where the packet carries it, and leaves the request's
// own memo at its default. A true answer can therefore come only from reading the packet memo.
requests::SignRequest transfer_with_packet_memo(std::string packet_memo) {
  requests::SignRequest request;
  intent::IbcTransfer transfer;
  transfer.packet_memo = std::move(packet_memo);
  request.intent = transfer;
  return request;
}

// The memo must parse as an object whose "type" is a string equal to a known name. Spaces around
// the JSON do no harm, but a longer name, a name inside an array, bare text and an empty memo
// declare nothing.
TEST(DeclaresOperationMemo, OnlyAnObjectWhoseTypeNamesABondOrLpDeposit) {
  struct Case {
    requests::SignRequest request;
    bool declares;
  } cases[] = {
      {send_with_memo(R"({"type":"sorvat_native_yield_bond","message_root":"r"})"), true},
      {send_with_memo(R"( {"type" : "sorvat_venue_lp_bond"} )"), true},
      {send_with_memo(R"({"type":"sorvat_native_yield_bond2"})"), false},
      {send_with_memo(R"({"type":["sorvat_native_yield_bond"]})"), false},
      {send_with_memo(R"(["sorvat_native_yield_bond"])"), false},
      {send_with_memo("sorvat_native_yield_bond"), false},
      {send_with_memo(""), false},
      {transfer_with_packet_memo(R"({"type":"sorvat_venue_lp_bond"})"), true},
      {transfer_with_packet_memo("{}"), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no names, so the index tells which one failed.
    SCOPED_TRACE(i);
    EXPECT_EQ(declares_operation_memo(cases[i].request), cases[i].declares);
  }
}

// Members are built in the order they are declared and destroyed in reverse, so the directory
// exists before the wallet state takes a path in it and outlives that state.
class Preflight : public ::testing::Test {
 protected:
  Preflight() {
    services.wall_clock = clock;
    state = std::make_unique<app::WalletState>(dir.path() / "vault.json");
  }
  test_files::TempDir dir;
  std::shared_ptr<test_clock::FakeWallClock> clock = std::make_shared<test_clock::FakeWallClock>();
  app::Services services;
  std::unique_ptr<app::WalletState> state;
};

TEST_F(Preflight, WithoutOperationContext) {
  // An ordinary transfer passes at once with the wall-clock time.
  auto passed = preflight_operation(services, *state, send_with_memo("rent"));
  ASSERT_TRUE(passed.ok()) << passed.error();
  // On success the result carries the time of the check, here the value the fake clock starts
  // with, as nothing moves it.
  EXPECT_EQ(*passed, 1'700'000'000'000u);
  // A JSON memo with a type outside the known names is still an ordinary memo and does not block
  // the transfer.
  EXPECT_TRUE(preflight_operation(services, *state, send_with_memo(R"({"type":"other"})")).ok());

  // A transfer that names an operation, and every pool join, needs its operation context.
  requests::SignRequest join;
  // The join has no memo and default fields, so its refusal rests on the kind of intent alone.
  join.intent = intent::VenueJoin{};
  for (const requests::SignRequest& request :
       {send_with_memo(R"({"type":"sorvat_native_yield_bond"})"),
        transfer_with_packet_memo(R"({"type":"sorvat_venue_lp_bond"})"), join}) {
    auto refused = preflight_operation(services, *state, request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "bond/LP transfer requires its complete prepared intent");
  }
}

}  // namespace
}  // namespace velk::operations
