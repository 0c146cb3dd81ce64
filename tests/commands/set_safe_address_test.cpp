/*
 * Tests the set_safe_address command from the dialog text to what get_safe_address reports
 * afterwards. A call carries its destinations under req, the scripted dialog supplies the
 * password, and the reply is either null or a refusal text. The destinations are shown exactly as
 * sent but stored in a normalized form, so the tests compare the dialog message and the stored
 * value separately. The presenter keeps its last answer until another is set, so a test must
 * arrange the answer before the call that needs it.
 */
#include <string>
#include <vector>

#include "tests/commands/fixture.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::commands::test {
namespace {

using review::DialogOutcome;
using review::NativeDialogRequest;

// A bech32 address of 20 bytes that is none of the test wallet's accounts.
std::string foreign_cosmos() {
  // Twenty equal bytes encoded with the wallet's own prefix give a well-formed address, so a
  // refusal cannot come from its format.
  Bytes id(20, 0x11);
  return *encode_bech32_account(id, "velk");
}
// Mixed case on purpose: the stored form is lower case, which an all-lower-case sample could not
// show.
const char* kForeignEth = "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01";

// A nullptr argument becomes a JSON null, so both keys are present in every request built here.
// Tests that need an absent key write the JSON themselves.
Json safe_req(const Json& cosmos, const Json& eth) { return Json{{"req", {{"cosmos", cosmos}, {"eth", eth}}}}; }

class SetSafeAddress : public Commands {
 protected:
  // Reads back through the command, so comparisons are against its compact JSON reply and not the
  // file's layout.
  std::string stored() { return call("get_safe_address").text; }
};

TEST(SetSafeAddressDialog, ShowsTheDestinationsAsSentCompactly) {
  // The cases keep apart what a user must be able to tell apart: a missing side prints null but an
  // empty string prints "", outer spaces stay, quotes, backslashes and newlines are escaped, and
  // non-ASCII text appears as it is.
  struct Case {
    std::optional<std::string> cosmos, eth;
    const char* review;
  } cases[] = {
      {std::nullopt, std::nullopt, R"({"cosmos":null,"eth":null})"},
      {std::string(" velk1x "), std::nullopt, R"({"cosmos":" velk1x ","eth":null})"},
      {std::nullopt, std::string("  0xAB\"\\\n"), R"({"cosmos":null,"eth":"  0xAB\"\\\n"})"},
      {std::string("\xC3\xA4"), std::string(""), "{\"cosmos\":\"\xC3\xA4\",\"eth\":\"\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.review);
    NativeDialogRequest r = safe_address_dialog(c.cosmos, c.eth);
    EXPECT_EQ(r.title, "VELK Wallet - safe destination");
    EXPECT_EQ(r.message, std::string("Verify these emergency recovery destinations belong to you.\n\n") + c.review);
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].label, "Current vault password");
    EXPECT_TRUE(r.fields[0].secret);
    EXPECT_EQ(r.confirm_label, "Save safe destination");
  }
}

TEST_F(SetSafeAddress, StoresTrimmedDestinationsAfterThePasswordOnALockedWallet) {
  make_phrase_vault();
  answer_rows({kPassword});
  const std::string cosmos = foreign_cosmos();
  const std::uint64_t epoch = state->session_epoch();
  EXPECT_TRUE(Replied(call("set_safe_address", safe_req(" " + cosmos + " ", std::string("  ") + kForeignEth)), "null"));
  // One call opens one dialog, and its message still has the spaces that were sent, one on each
  // side of the cosmos address and two before the eth one.
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(dialogs.presenter->seen[0].message.ends_with(R"({"cosmos":" )" + cosmos + R"( ","eth":"  )" +
                                                           kForeignEth + R"("})"));
  std::string eth_lower = kForeignEth;
  for (char& ch : eth_lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(stored(), R"({"cosmos":")" + cosmos + R"(","eth":")" + eth_lower + R"("})");
  // The password only authorizes this change: the wallet stays locked and the session epoch does
  // not move.
  EXPECT_FALSE(state->session_open());
  EXPECT_EQ(state->session_epoch(), epoch);

  // Both sides none clears them; absent keys mean none as well.
  answer_rows({kPassword});
  EXPECT_TRUE(Replied(call("set_safe_address", safe_req(nullptr, nullptr)), "null"));
  EXPECT_TRUE(dialogs.presenter->seen.back().message.ends_with(R"({"cosmos":null,"eth":null})"));
  EXPECT_EQ(stored(), R"({"cosmos":null,"eth":null})");
  EXPECT_TRUE(Replied(call("set_safe_address", Json{{"req", Json::object()}}), "null"));
}

TEST_F(SetSafeAddress, RefusalsLeaveTheStoredDestinationsAlone) {
  make_phrase_vault();
  answer_rows({kPassword});
  ASSERT_TRUE(Replied(call("set_safe_address", safe_req(foreign_cosmos(), nullptr)), "null"));
  const std::string before = stored();
  // The address of the vault's first account, read from the vault file, so it matches whatever the
  // phrase derives.
  const std::string own = *lifecycle::list_accounts(vault).value().second[0].eth_addr;

  // The arrange step runs just before its own call, since it replaces the presenter's answer left
  // by the previous case.
  struct Case {
    const char* name;
    Json args;
    std::function<void()> arrange;
    const char* refusal;
  };
  // The last two cases give the right password, so their refusals can come only from the
  // destination itself: an address the wallet owns, or 20,000 characters that overflow the
  // dialog's message bounds.
  const std::vector<Case> cases = {
      {"cancel", safe_req(nullptr, kForeignEth), [&] { dialogs.presenter->answer_with(nullptr); },
       "Cancelled in native wallet dialog"},
      {"wrong password", safe_req(nullptr, kForeignEth), [&] { answer_rows({"not the password"}); }, "wrong password"},
      {"no text from the dialog", safe_req(nullptr, kForeignEth), [&] { answer_rows({}); }, kPasswordUnavailableText},
      {"own EVM account", safe_req(nullptr, own), [&] { answer_rows({kPassword}); },
       "the safe address must not be one of your own accounts"},
      {"message too long", safe_req(std::string(20'000, 'a'), nullptr), [&] { answer_rows({kPassword}); },
       review::kReviewBoundsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_TRUE(Refused(call("set_safe_address", c.args), c.refusal));
    EXPECT_EQ(stored(), before);
  }
  // A number for cosmos and a three-element array for req both fail while the arguments are read.
  // Only the start of the text is compared, as the rest describes the particular parse error.
  CommandReply bad = call("set_safe_address", Json{{"req", {{"cosmos", 5}}}});
  EXPECT_TRUE(bad.text.starts_with("invalid args `req` for command `set_safe_address`: ")) << bad.text;
  bad = call("set_safe_address", Json{{"req", Json::array({nullptr, nullptr, nullptr})}});
  EXPECT_TRUE(bad.text.starts_with("invalid args `req` for command `set_safe_address`: ")) << bad.text;
}

TEST_F(SetSafeAddress, ALockWhileTheDialogIsOpenRefusesEvenTheRightPassword) {
  make_phrase_vault();
  unlock();
  answer_rows({kPassword});
  // Holding must come before the call starts; otherwise the dialog could be answered before the
  // lock below happens.
  dialogs.presenter->hold();
  Pending pending = start("set_safe_address", safe_req(foreign_cosmos(), nullptr));
  dialogs.presenter->wait_until_open();
  {
    // The inner scope gives the lifecycle lock back before the dialog is released, so the command
    // cannot be left waiting for it while this thread waits for the reply.
    auto held = state->lock_lifecycle();
    state->lock_vault_session();
  }
  dialogs.presenter->release();
  EXPECT_TRUE(Refused(pending.wait(), kReviewWalletChangedText));
  EXPECT_EQ(stored(), R"({"cosmos":null,"eth":null})");
}

TEST_F(SetSafeAddress, WithoutAVaultTheDialogStillOpens) {
  answer_rows({kPassword});
  // The missing vault is reported only after the dialog was answered, which the count of one
  // dialog below confirms.
  EXPECT_TRUE(Refused(call("set_safe_address", safe_req(nullptr, kForeignEth)), "no vault on this device"));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
}

}  // namespace
}  // namespace velk::commands::test
