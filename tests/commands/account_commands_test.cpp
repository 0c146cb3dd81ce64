/*
 * Runs the account commands by name with JSON arguments and checks the reply text against
 * addresses and keys from a shared fixture. A typical test makes a vault, unlocks it if a session
 * is needed, calls commands, and then looks at what they left behind. That shared state is the
 * stored account list with its selected index, and the session with its active index and epoch.
 * Selecting an account moves the epoch, while adding, renaming and hiding leave it alone. Each
 * test builds its own vault, because the steps within a test depend on the ones before.
 */
#include <chrono>
#include <string>
#include <vector>

#include "tests/commands/fixture.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::commands::test {
namespace {

using lifecycle::AccountMeta;

// Loaded on first use and then shared, so the reference returned stays valid for the rest of the
// run.
const Json& accounts_fixture() {
  static const Json fixture = keys_fixture();
  return fixture;
}
std::string fixture_text(const char* a, std::size_t i, const char* b) {
  return accounts_fixture()[a][i][b].get<std::string>();
}

// Builds the expected reply with account_view_json, the function that AccountViews checks against
// literal text. A null eth becomes an absent address, which is printed as null.
std::string view_text(std::uint32_t index, const std::string& label, const std::string& velk, const Json& eth,
                      bool active, bool hidden) {
  AccountView v{index, label, velk, eth.is_null() ? std::nullopt : std::optional<std::string>(eth.get<std::string>()),
                active, hidden};
  return account_view_json(v);
}

// The stored id is 40 hex digits, and both letter cases must give the same address. Ids of 39
// digits, with "zz" in front, or empty still get a row, with an empty address, so a damaged entry
// stays visible and does not shift the others.
TEST(AccountViews, EveryStoredAccountIsListedEvenWhenItsIdDoesNotEncode) {
  const std::string id = "eb104bfbc4c4ca5f4bb5a02803c20721763aaab2";
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<AccountMeta> accounts = {
      {0, "lower", id, std::string("0xabc"), false},
      {3, "upper", upper, std::nullopt, true},
      {5, "odd", id.substr(1), std::nullopt, false},
      {6, "not hex", "zz" + id.substr(2), std::nullopt, false},
      {7, "empty", "", std::nullopt, false},
  };
  // The second argument is an account index, not a position in the list. Index 3 sits at position
  // 1 here, so confusing the two would mark the wrong account active.
  const auto views = account_views(accounts, 3);
  ASSERT_EQ(views.size(), accounts.size());
  const std::string address = fixture_text("accounts", 0, "velk_address");
  EXPECT_EQ(views[0].velk_address, address);
  EXPECT_EQ(views[1].velk_address, address);
  for (std::size_t i = 2; i < views.size(); ++i) EXPECT_EQ(views[i].velk_address, "") << accounts[i].label;
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i].index, accounts[i].index);
    EXPECT_EQ(views[i].label, accounts[i].label);
    EXPECT_EQ(views[i].active, accounts[i].index == 3);
    EXPECT_EQ(views[i].hidden, accounts[i].hidden);
    EXPECT_EQ(views[i].eth_address, accounts[i].eth_addr);
  }
  // Literal text pins the order of the keys and the difference between a present and a null
  // eth_address.
  EXPECT_EQ(account_view_json(views[0]),
            R"({"index":0,"label":"lower","velk_address":")" + address +
                R"(","eth_address":"0xabc","active":false,"hidden":false})");
  EXPECT_EQ(account_view_json(views[1]),
            R"({"index":3,"label":"upper","velk_address":")" + address +
                R"(","eth_address":null,"active":true,"hidden":true})");
}

TEST_F(Commands, WithoutAVaultTheReadingCommandsAnswerTheirEmptyValues) {
  EXPECT_TRUE(Replied(call("vault_status"), "false"));
  EXPECT_TRUE(Replied(call("device_can_sign"), "false"));
  EXPECT_TRUE(Replied(call("accounts_list"), "[]"));
  EXPECT_TRUE(Replied(call("get_safe_address"), R"({"cosmos":null,"eth":null})"));
  // An address has no empty value to fall back on, so this reading command refuses where the
  // others answer false, null or an empty list.
  EXPECT_TRUE(Refused(call("view_address", {{"prefix", "velk"}}), "address encoding failed"));
}

// Making a vault does not open a session, so the wallet is locked here without a further step.
// Listing, renaming, selecting and hiding work in that state, while deriving an account or reading
// a session address is refused.
TEST_F(Commands, OnALockedWalletOnlyTheSessionCommandsAreRefused) {
  make_phrase_vault();
  struct Case {
    const char* command;
    Json args;
    bool works;
  };
  const std::vector<Case> cases = {
      {"accounts_list", Json::object(), true},
      {"account_set_label", {{"index", 0}, {"label", "Main"}}, true},
      {"account_select", {{"index", 0}}, true},
      {"account_retire", {{"index", 0}, {"hidden", false}}, true},
      {"view_address", {{"prefix", "velk"}}, true},
      {"get_safe_address", Json::object(), true},
      {"vault_status", Json::object(), true},
      {"device_can_sign", Json::object(), true},
      {"account_add", {{"label", "Second"}}, false},
      {"account_address", {{"prefix", "velk"}}, false},
      {"eth_address", Json::object(), false},
      {"streaming_requester_public_key", Json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CommandReply reply = call(c.command, c.args);
    if (c.works) {
      EXPECT_TRUE(reply.ok) << reply.text;
    } else {
      EXPECT_TRUE(Refused(reply, "vault is locked"));
    }
  }
  // None of the commands that worked may have opened a session as a side effect.
  EXPECT_FALSE(state->session_open());
  // vault_status reports that a vault exists, not that it is open, so it answers true on a locked
  // wallet.
  EXPECT_TRUE(Replied(call("vault_status"), "true"));
  EXPECT_TRUE(Replied(call("device_can_sign"), "true"));
  EXPECT_TRUE(Replied(call("get_safe_address"), R"({"cosmos":null,"eth":null})"));
  // view_address can answer while locked, and account_address above cannot, although both give the
  // same address once the session is open.
  EXPECT_TRUE(Replied(call("view_address", {{"prefix", "velk"}}),
                      '"' + fixture_text("accounts", 0, "velk_address") + '"'));
}

TEST_F(Commands, AnOpenSessionAnswersTheActiveAccountsAddressesAndRequesterKey) {
  make_phrase_vault();
  unlock();
  EXPECT_TRUE(Replied(call("account_address", {{"prefix", "velk"}}),
                      '"' + fixture_text("accounts", 0, "velk_address") + '"'));
  EXPECT_TRUE(Replied(call("account_address", {{"prefix", "osmo"}}),
                      '"' + fixture_text("accounts", 0, "osmo_address") + '"'));
  EXPECT_TRUE(Replied(call("eth_address"), '"' + fixture_text("accounts", 0, "eth_address") + '"'));
  EXPECT_TRUE(Replied(call("streaming_requester_public_key"),
                      '"' + accounts_fixture()["requester"]["seed_requester_public_key"].get<std::string>() + '"'));
  // An open session does not excuse a bad prefix: the refusal is the encoding error, not the one
  // for a locked vault.
  EXPECT_TRUE(Refused(call("account_address", {{"prefix", ""}}), "address encoding failed"));

  // After selecting account 1 every address follows it.
  ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
  // Adding an account does not select it, so this call is needed before the addresses can change.
  ASSERT_TRUE(Replied(call("account_select", {{"index", 1}}), "null"));
  EXPECT_TRUE(Replied(call("account_address", {{"prefix", "velk"}}),
                      '"' + fixture_text("accounts", 1, "velk_address") + '"'));
  EXPECT_TRUE(Replied(call("eth_address"), '"' + fixture_text("accounts", 1, "eth_address") + '"'));
  EXPECT_TRUE(Replied(call("view_address", {{"prefix", "velk"}}),
                      '"' + fixture_text("accounts", 1, "velk_address") + '"'));
}

// A single private key has no seed from which to derive siblings. The refusal must also leave the
// accounts file byte for byte as it was, which is why its text is read before the call and again
// after it.
TEST_F(Commands, AnImportedKeyVaultHasOneAccountAndNoFurtherOnes) {
  make_key_vault();
  unlock();
  const Json& imported = accounts_fixture()["imported"];
  EXPECT_TRUE(Replied(call("eth_address"), '"' + imported["eth_address"].get<std::string>() + '"'));
  EXPECT_TRUE(Replied(call("streaming_requester_public_key"),
                      '"' + imported["requester_public_key"].get<std::string>() + '"'));
  const std::string before = read_text(lifecycle::accounts_path_of(vault));
  EXPECT_TRUE(Refused(call("account_add", {{"label", "More"}}),
                      "this vault holds a single imported private key, which has no further accounts to derive"));
  EXPECT_EQ(read_text(lifecycle::accounts_path_of(vault)), before);
}

TEST_F(Commands, AnAddedAccountIsListedButNotSelected) {
  make_phrase_vault();
  unlock();
  const std::uint64_t epoch = state->session_epoch();
  // The added account is expected with active false, since account 0 stays selected.
  const std::string second = view_text(1, "Second", fixture_text("accounts", 1, "velk_address"),
                                       fixture_text("accounts", 1, "eth_address"), false, false);
  EXPECT_TRUE(Replied(call("account_add", {{"label", "Second"}}), second));
  // The epoch marks a change of the selected account, and adding one is no such change.
  EXPECT_EQ(state->session_epoch(), epoch);
  const std::string first = view_text(0, lifecycle::kFirstPhraseAccountLabel, fixture_text("accounts", 0, "velk_address"),
                                      fixture_text("accounts", 0, "eth_address"), true, false);
  EXPECT_TRUE(Replied(call("accounts_list"), "[" + first + "," + second + "]"));
  EXPECT_TRUE(Replied(call("eth_address"), '"' + fixture_text("accounts", 0, "eth_address") + '"'));
}

// The device check comes before the session check. The refusal is the same with the session open
// and with it locked, where account_add would otherwise answer that the vault is locked.
TEST_F(Commands, AViewOnlyDeviceCannotAddAnAccountLockedOrNot) {
  make_phrase_vault();
  unlock();
  use_other_machine();
  EXPECT_TRUE(Replied(call("device_can_sign"), "false"));
  const std::string before = read_text(lifecycle::accounts_path_of(vault));
  EXPECT_TRUE(Refused(call("account_add", {{"label", "x"}}), kViewOnlyAddRefusal));
  {
    // The lifecycle lock is held while the session is locked, and the inner scope releases it
    // before the next command is called.
    auto held = state->lock_lifecycle();
    state->lock_vault_session();
  }
  EXPECT_TRUE(Refused(call("account_add", {{"label", "x"}}), kViewOnlyAddRefusal));
  EXPECT_EQ(read_text(lifecycle::accounts_path_of(vault)), before);
  // Pins the length of the message, so an edit that changes its size shows up here.
  EXPECT_EQ(std::string(kViewOnlyAddRefusal).size(), 95u);
}

TEST_F(Commands, SelectingAnAccountAdvancesTheEpochOnlyWhenItSucceeds) {
  make_phrase_vault();
  unlock();
  ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
  ASSERT_TRUE(call("account_add", {{"label", "Third"}}).ok);
  // Leaves accounts 0 and 1 visible and 2 hidden, which the cases below rely on.
  ASSERT_TRUE(Replied(call("account_retire", {{"index", 2}, {"hidden", true}}), "null"));

  struct Case {
    const char* name;
    std::uint32_t index;
    const char* refusal;  // null: succeeds
  } cases[] = {
      {"another visible account", 1, nullptr},
      {"the account already selected", 1, nullptr},
      {"a hidden account", 2, "account not found"},
      {"an index that names no account", 9, "account not found"},
      {"back to the first", 0, nullptr},
  };
  // The cases run in order on one wallet, each starting from the selection the last one left. That
  // is how the second case selects an account that is already active.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t epoch = state->session_epoch();
    // Reads through the session without testing for one, so the wallet must stay unlocked
    // throughout this loop.
    const std::uint32_t active_before = state->with_session([](auto& s) { return s->active_index; });
    CommandReply reply = call("account_select", {{"index", c.index}});
    if (c.refusal) {
      EXPECT_TRUE(Refused(reply, c.refusal));
      // A refused selection changes neither the epoch nor the active index, so work tied to the
      // old epoch remains current.
      EXPECT_EQ(state->session_epoch(), epoch);
      EXPECT_EQ(state->with_session([](auto& s) { return s->active_index; }), active_before);
    } else {
      EXPECT_TRUE(Replied(reply, "null"));
      // The epoch rises by exactly one, even when the account was already selected.
      EXPECT_EQ(state->session_epoch(), epoch + 1);
      EXPECT_EQ(state->with_session([](auto& s) { return s->active_index; }), c.index);
      // The choice has to reach the stored accounts as well as the session, or the next unlock
      // would return to the old account.
      EXPECT_EQ(lifecycle::selected_account_index(vault), c.index);
    }
  }
}

TEST_F(Commands, SelectingOnALockedWalletIsPickedUpByTheNextUnlock) {
  make_phrase_vault();
  unlock();
  ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
  {
    auto held = state->lock_lifecycle();
    state->lock_vault_session();
  }
  const std::uint64_t epoch = state->session_epoch();
  EXPECT_TRUE(Replied(call("account_select", {{"index", 1}}), "null"));
  // The epoch advances although no session is open, and selecting must not open one. The stored
  // index is what the next unlock reads.
  EXPECT_EQ(state->session_epoch(), epoch + 1);
  EXPECT_FALSE(state->session_open());
  unlock();
  EXPECT_TRUE(Replied(call("eth_address"), '"' + fixture_text("accounts", 1, "eth_address") + '"'));
}

TEST_F(Commands, RetiringAndRenamingNeverTouchTheSession) {
  make_phrase_vault();
  unlock();
  ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
  struct Case {
    const char* name;
    const char* command;
    Json args;
    const char* refusal;
  };
  // The order matters: account 1 is hidden and then shown again, so both accounts end up visible.
  // Hiding the active account gets the same "account not found" as an unknown index, while showing
  // it is accepted and changes nothing.
  const std::vector<Case> cases = {
      {"hide the active account", "account_retire", {{"index", 0}, {"hidden", true}}, "account not found"},
      {"hide another account", "account_retire", {{"index", 1}, {"hidden", true}}, nullptr},
      {"show it again", "account_retire", {{"index", 1}, {"hidden", false}}, nullptr},
      {"show the active account", "account_retire", {{"index", 0}, {"hidden", false}}, nullptr},
      {"hide an unknown index", "account_retire", {{"index", 7}, {"hidden", true}}, "account not found"},
      {"rename", "account_set_label", {{"index", 1}, {"label", "Savings"}}, nullptr},
      {"rename an unknown index", "account_set_label", {{"index", 7}, {"label", "x"}}, "account not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t epoch = state->session_epoch();
    CommandReply reply = call(c.command, c.args);
    if (c.refusal) EXPECT_TRUE(Refused(reply, c.refusal));
    else EXPECT_TRUE(Replied(reply, "null"));
    // Neither a success nor a refusal may move the epoch or the active index, which stays 0
    // throughout.
    EXPECT_EQ(state->session_epoch(), epoch);
    EXPECT_EQ(state->with_session([](auto& s) { return s->active_index; }), 0u);
  }
  // Reads the stored list directly, which shows that the rename was saved and that the refused
  // calls left no trace.
  auto listed = lifecycle::list_accounts(vault);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->second.size(), 2u);
  EXPECT_EQ(listed->second[1].label, "Savings");
  EXPECT_FALSE(listed->second[0].hidden);
  EXPECT_FALSE(listed->second[1].hidden);
}

TEST_F(Commands, AnExpiredSessionIsLockedBeforeTheCommandReads) {
  make_phrase_vault();
  unlock();
  // One second past the idle limit, so the check does not rest on how the exact limit is treated.
  clock->advance(app::kIdleTimeout + std::chrono::seconds(1));
  EXPECT_TRUE(Refused(call("eth_address"), "vault is locked"));
  // The expired session was closed by the call above, so each further round needs a new unlock
  // before it can expire again.
  unlock();
  clock->advance(app::kIdleTimeout + std::chrono::seconds(1));
  CommandReply listed = call("accounts_list");
  EXPECT_TRUE(listed.ok);
  EXPECT_NE(listed.text, "[]");
  // accounts_list needs no session and still answers, yet the expired session is closed by the
  // time it returns.
  EXPECT_FALSE(state->session_open());
  unlock();
  clock->advance(app::kIdleTimeout + std::chrono::seconds(1));
  EXPECT_TRUE(Refused(call("account_add", {{"label", "x"}}), "vault is locked"));
}

TEST_F(Commands, ArgumentsAreCheckedBeforeTheBodyRuns) {
  make_phrase_vault();
  const std::uint64_t epoch = state->session_epoch();
  // Negative, fractional, one above the largest 32-bit value (4294967295), and a number written as
  // a string: none may be rounded, wrapped or converted into an index.
  for (const Json& index : {Json(-1), Json(1.5), Json(4294967296ULL), Json("1")}) {
    SCOPED_TRACE(index.dump());
    CommandReply reply = call("account_select", {{"index", index}});
    EXPECT_FALSE(reply.ok);
    // Only the prefix is compared, since the text after the colon describes the parsing error and
    // differs between these inputs.
    EXPECT_TRUE(reply.text.starts_with("invalid args `index` for command `account_select`: ")) << reply.text;
  }
  // Both arguments are missing and the error names the first, index.
  CommandReply reply = call("account_set_label", Json::object());
  EXPECT_TRUE(reply.text.starts_with("invalid args `index` for command `account_set_label`: ")) << reply.text;
  reply = call("account_retire", {{"index", 0}, {"hidden", "true"}});
  EXPECT_TRUE(reply.text.starts_with("invalid args `hidden` for command `account_retire`: ")) << reply.text;
  // An unknown extra argument is ignored, so the command still runs and succeeds.
  EXPECT_TRUE(Replied(call("account_retire", {{"index", 0}, {"hidden", false}, {"extra", 1}}), "null"));
  EXPECT_EQ(state->session_epoch(), epoch);
}

}  // namespace
}  // namespace velk::commands::test
