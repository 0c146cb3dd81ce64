#pragma once
// `transaction_reconcile` as the page calls it: the recovery commands' fixture of saved
// transactions (tests/recovery/fixture.hpp) with the approval window's own clock, and what the
// reconcile tests read of the stand-in and the journal.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/recovery_flows/transaction_reconcile.hpp"
#include "tests/cosmos_net/sign_fixture.hpp"
#include "tests/recovery/fixture.hpp"
#include "vault/evm/evm.hpp"

namespace velk::recovery::test {

using commands::test::Refused;
using recovery_flows::reconcile_owner_prefix;
using recovery_flows::reconcile_review_texts;
using cosmos::test::broadcast_tx_base64;
using cosmos::test::record_tx_base64;

// The approval window's clock: still, or once `step` is set moving that far at every reading (so
// that the time between the confirmation and the check after it can be made long).
class SteppingClock final : public MonotonicClock {
 public:
  MonoInstant now() const override {
    std::lock_guard guard(mu_);
    now_ += step_;
    return now_;
  }
  void set_step(std::chrono::nanoseconds step) {
    std::lock_guard guard(mu_);
    step_ = step;
  }

 private:
  mutable std::mutex mu_;
  mutable MonoInstant now_ = MonoInstant{} + std::chrono::hours(1000);
  std::chrono::nanoseconds step_{0};
};

class Reconcile : public Saved {
 protected:
  Reconcile() { dialogs.host.clock = window_clock; }

  app::CommandReply reconcile(const std::string& id, bool resend) {
    return call("transaction_reconcile", Json{{"id", id}, {"resend", resend}});
  }
  // The summary of a reply, or null when it was refused.
  static Json summary(const app::CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? parse_json(reply.text).value() : Json(nullptr);
  }

  void approve_all() {
    dialogs.presenter->answer_with(
        [](const review::NativeDialogRequest&) -> review::DialogOutcome { return review::DialogTexts{}; });
  }
  // Approves after running `during` on the dialog's thread, while the window is open.
  void approve_after(std::function<void()> during) {
    dialogs.presenter->answer_with([during = std::move(during)](const review::NativeDialogRequest&) {
      during();
      return review::DialogOutcome(review::DialogTexts{});
    });
  }

  // The requests the stand-in received that carried a transaction.
  std::vector<testkit::NodeRequest> broadcasts() const {
    std::vector<testkit::NodeRequest> out;
    for (auto& r : stand_in().requests()) {
      if (r.method == "POST" && r.target != "/cosmos/tx/v1beta1/simulate") out.push_back(std::move(r));
    }
    return out;
  }
  std::size_t tx_queries() const {
    std::size_t n = 0;
    for (const auto& r : stand_in().requests()) {
      if (r.method == "GET" && (r.path.starts_with("/cosmos/tx/v1beta1/txs/") || r.path == "/tx")) ++n;
    }
    return n;
  }

  // Every file of the transaction journal, by name.
  std::map<std::string, std::string> journal_files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(vault.parent_path())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().lexically_relative(vault.parent_path()).string();
      if (name.starts_with("vault.transactions")) out[name] = test_files::read_text(entry.path());
    }
    return out;
  }

  // A new vault, journal and chain for the next case of a table.
  void fresh() {
    state->lock_vault_session();
    fs::remove_all(vault.parent_path());
    fs::create_directories(vault.parent_path());
    dialogs.presenter->seen.clear();
    window_clock->set_step(std::chrono::nanoseconds(0));
    Saved::SetUp();
  }

  std::shared_ptr<SteppingClock> window_clock = std::make_shared<SteppingClock>();

  std::string eth_owner() {
    return with_vault([](const UnlockedVault& v) { return account_eth_address(v).value(); });
  }
};

}  // namespace velk::recovery::test
