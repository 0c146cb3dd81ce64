// The one-dialog slot, the hand-off from the main thread and the approval proof.

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/review/native_review.hpp"
#include "tests/review/scripted_host.hpp"

namespace velk::review {
namespace {

using testing::ScriptedHost;

// Zero rows gives a dialog that collects no text, which the bounds test uses to vary the message
// alone. True marks a row as secret.
NativeDialogRequest password_request(std::size_t rows = 1) {
  NativeDialogRequest r{"VELK Wallet - unlock", "Enter your password.", {}, "Unlock"};
  for (std::size_t i = 0; i < rows; ++i) r.fields.push_back({"Password", true});
  return r;
}

// Copies the texts into ordinary strings so that they can be compared with a literal list.
std::vector<std::string> plain(const DialogTexts& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.emplace_back(t.view());
  return out;
}

// The middle answer is empty: an empty row must keep its place, or the third text would be taken
// for the second row's.
TEST(NativeDialogFlow, ConfirmedTextsComeBackInRowOrder) {
  ScriptedHost h;
  h.presenter->answer_with([](const NativeDialogRequest&) -> DialogOutcome {
    return testing::texts({"first", "", "third"});
  });
  auto out = open_native_review(h.host, password_request(3));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(plain(*out), (std::vector<std::string>{"first", "", "third"}));
  ASSERT_EQ(h.presenter->seen.size(), 1u);
  EXPECT_EQ(h.presenter->seen[0].title, "VELK Wallet - unlock");
  h.main.drain();  // released by the main-thread job right after the hand-off
  EXPECT_FALSE(h.slot.is_open());
}

TEST(NativeDialogFlow, DialogErrorsPassThroughUnchanged) {
  // A new host per text keeps the slot and the record of shown requests from carrying over between
  // rounds.
  for (const char* text : {kDialogCancelledText, kDialogOpenFailedText}) {
    ScriptedHost h;
    h.presenter->answer_with([text](const NativeDialogRequest&) -> DialogOutcome { return err(text); });
    auto out = open_native_review(h.host, password_request());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), text);
    h.main.drain();
    EXPECT_FALSE(h.slot.is_open());
  }
}

TEST(NativeDialogFlow, BoundsAreCheckedBeforeTheSlot) {
  // The message limit is 16,384 bytes inclusive and the row limit is four, each tried at the limit
  // and one past it. The three-byte message needs its explicit length: built from the literal
  // alone, the string would end at the NUL and be just "a", which is within the bounds.
  struct Case {
    std::string message;
    std::size_t rows;
    bool opens;
  } cases[] = {
      {std::string(16'384, 'a'), 0, true},
      {std::string(16'385, 'a'), 0, false},
      {std::string("a\0b", 3), 0, false},
      {"ok", 4, true},
      {"ok", 5, false},
  };
  for (const auto& c : cases) {
    ScriptedHost h;
    // One text per row, so that an accepted request gets an answer of the matching size.
    h.presenter->answer_with([](const NativeDialogRequest& r) -> DialogOutcome {
      DialogTexts t;
      for (std::size_t i = 0; i < r.fields.size(); ++i) t.emplace_back("x");
      return t;
    });
    NativeDialogRequest r = password_request(c.rows);
    r.message = c.message;
    auto out = open_native_review(h.host, std::move(r));
    EXPECT_EQ(out.ok(), c.opens) << c.message.size() << " bytes, " << c.rows << " rows";
    if (!c.opens) {
      EXPECT_EQ(out.error(), kReviewBoundsText);
      EXPECT_TRUE(h.presenter->seen.empty());
    }
    h.main.drain();
    EXPECT_FALSE(h.slot.is_open());
  }
}

TEST(NativeDialogFlow, SecondDialogIsRefusedWhileOneIsOpenAndOpensAfterItCloses) {
  ScriptedHost h;
  h.presenter->answer_with([](const NativeDialogRequest&) -> DialogOutcome { return testing::texts({"pw"}); });
  h.presenter->hold();
  // The call blocks until the dialog is answered, so it needs its own thread. std::launch::async
  // forces one: a deferred call would not start before first.get(), and wait_until_open would have
  // nothing to wait for.
  auto first = std::async(std::launch::async, [&] { return open_native_review(h.host, password_request()); });
  h.presenter->wait_until_open();

  auto second = open_native_review(h.host, password_request());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kReviewBusyText);
  EXPECT_EQ(h.presenter->seen.size(), 1u);

  // Must come before first.get(), which would otherwise wait for a dialog that is still held open.
  h.presenter->release();
  auto first_out = first.get();
  ASSERT_TRUE(first_out.ok());
  // Free as soon as the outcome is in hand: a flow may ask for its next dialog right away.
  EXPECT_FALSE(h.slot.is_open());

  auto third = open_native_review(h.host, password_request());
  EXPECT_TRUE(third.ok());
}

TEST(NativeDialogFlow, DroppedTaskGivesNoOutcomeAndFreesTheSlot) {
  ScriptedHost h;
  h.main.drop_posts();
  auto out = open_native_review(h.host, password_request());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), kReviewNoOutcomeText);
  // Checked without a drain first: the slot has to be free by the time the call returns, even
  // though the dialog job never ran.
  EXPECT_FALSE(h.slot.is_open());
  EXPECT_TRUE(h.presenter->seen.empty());
}

TEST(NativeDialogFlow, UnreachableMainThreadFreesTheSlot) {
  ScriptedHost h;
  h.main.refuse_posts();
  auto out = open_native_review(h.host, password_request());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), kReviewPostFailedText);
  EXPECT_FALSE(h.slot.is_open());
}

TEST(NativeDialogFlow, HostWithoutMainThreadRefusesAndLeavesTheProcessSlotFree) {
  auto out = open_native_review(DialogHost{}, password_request());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), kReviewPostFailedText);
  EXPECT_FALSE(process_dialog_slot().is_open());
}

TEST(NativeDialogFlow, OutcomeNobodyWaitsForIsDroppedAndSlotReleased) {
  // A task run after its receiver went away: the send fails, the slot is still released.
  NativeDialogSlot slot;
  // The slot is claimed by hand because the task is built directly here, without
  // open_native_review. Running the task gives the claim back.
  ASSERT_TRUE(slot.try_claim());
  auto channel = std::make_shared<OutcomeChannel>();
  channel->close_receiver();
  testing::ScriptedPresenter presenter;
  presenter.answer_with([](const NativeDialogRequest&) -> DialogOutcome { return testing::texts({"secret"}); });
  DialogTask task(password_request(), channel, slot);
  task.run(presenter);
  EXPECT_FALSE(slot.is_open());
}

// ---------------------------------------------------------------------------------------------

class ApprovalTest : public ::testing::Test {
 protected:
  // The approval window has no rows, so a confirmation is an empty list of texts, not an error.
  ApprovalTest() {
    h.presenter->answer_with([](const NativeDialogRequest&) -> DialogOutcome { return DialogTexts{}; });
  }
  // The message shown and the text approved are separate arguments: the approval is later checked
  // against text and epoch. EXPECT_TRUE is used because the ASSERT macros need a function that
  // returns void.
  NativeApproval approve(const std::string& text, std::uint64_t epoch) {
    auto approval = request_native_approval(h.host, "Wallet: W\n\n" + text, text, epoch);
    EXPECT_TRUE(approval.ok());
    return *approval;
  }
  ScriptedHost h;
};

TEST_F(ApprovalTest, WindowIsTheFixedApprovalDialogWithoutRows) {
  approve("{\"a\":1}", 3);
  ASSERT_EQ(h.presenter->seen.size(), 1u);
  const auto& shown = h.presenter->seen[0];
  EXPECT_EQ(shown.title, "VELK Wallet - approve transaction");
  EXPECT_EQ(shown.confirm_label, "Approve transaction");
  EXPECT_TRUE(shown.fields.empty());
  EXPECT_EQ(shown.message, "Wallet: W\n\n{\"a\":1}");
}

TEST_F(ApprovalTest, ValidForJustUnderSixtySeconds) {
  const std::string text = "{\"amount\":\"7\"}";
  NativeApproval approval = approve(text, 5);
  // 59,000 ms and then 999 ms more make 59,999 ms, still valid; the next millisecond makes 60,000
  // and the approval is stale. The limit is therefore exclusive.
  h.clock->advance(std::chrono::milliseconds(59'000));
  EXPECT_TRUE(check_native_approval(h.host, approval, text, 5).ok());
  h.clock->advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(check_native_approval(h.host, approval, text, 5).ok());
  h.clock->advance(std::chrono::milliseconds(1));  // exactly 60 s
  auto stale = check_native_approval(h.host, approval, text, 5);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), kApprovalStaleText);
}

TEST_F(ApprovalTest, RefusedAfterEpochChangeOrAnyByteOfTextChanged) {
  const std::string text = "{\"amount\":\"7\",\"to\":\"velk1abc\"}";
  NativeApproval approval = approve(text, 9);
  EXPECT_TRUE(check_native_approval(h.host, approval, text, 9).ok());
  // Both a later and an earlier epoch are refused: the match has to be exact, not a minimum.
  EXPECT_FALSE(check_native_approval(h.host, approval, text, 10).ok());
  EXPECT_FALSE(check_native_approval(h.host, approval, text, 8).ok());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    // Flipping the lowest bit gives a different byte at this position while the length stays the
    // same, so a length comparison could not explain the refusal.
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(check_native_approval(h.host, approval, changed, 9).ok()) << i;
  }
  EXPECT_FALSE(check_native_approval(h.host, approval, text + " ", 9).ok());
  EXPECT_FALSE(check_native_approval(h.host, approval, text.substr(1), 9).ok());
}

TEST_F(ApprovalTest, CancelIsReturnedAsItIs) {
  h.presenter->answer_with([](const NativeDialogRequest&) -> DialogOutcome { return err(kDialogCancelledText); });
  auto approval = request_native_approval(h.host, "m", "t", 0);
  ASSERT_FALSE(approval.ok());
  EXPECT_EQ(approval.error(), kDialogCancelledText);
}

TEST_F(ApprovalTest, ExpiryRunsFromConfirmationNotFromRequest) {
  h.presenter->hold();
  auto pending = std::async(std::launch::async, [&] { return request_native_approval(h.host, "m", "t", 1); });
  h.presenter->wait_until_open();
  // Ten minutes is far beyond the sixty-second lifetime, so an expiry counted from the request
  // would have made this approval stale before it was granted.
  h.clock->advance(std::chrono::minutes(10));  // the user takes their time
  h.presenter->release();
  auto approval = pending.get();
  ASSERT_TRUE(approval.ok());
  EXPECT_TRUE(check_native_approval(h.host, *approval, "t", 1).ok());
}

}  // namespace
}  // namespace velk::review
