/*
 * Tests the life of an unlocked wallet session: how it opens, when it expires, and what ends with
 * it. Most tests drive a WalletState on a fake clock, partly directly and partly through
 * dispatcher commands, so hours pass without waiting. The session epoch ties the checks together:
 * it advances on an unlock, a lock or an expiry, and a token fetched under an older epoch is
 * refused. The last tests add the background thread that ends idle sessions, and then use
 * everything from several threads at once.
 */
#include "app/core/wallet_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/commands/core_commands.hpp"
#include "app/core/dispatcher.hpp"
#include "tests/core/test_support.hpp"

namespace velk::app {
namespace {

using namespace std::chrono_literals;

// Builds a vault from a 64-byte seed in which each byte is `fill`; RequireUnlockedVault checks
// that length.
UnlockedVault test_vault(std::uint8_t fill = 7) {
  const Bytes seed(64, fill);
  return UnlockedVault(crypto::SecretBytes(ByteView(seed)), 0, std::nullopt);
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    auto table = std::make_shared<CommandTable>();
    register_core_commands(*table);
    auto registry = std::make_shared<StateRegistry>();
    state_ = std::make_shared<WalletState>(dir_.path() / "vault.json", clock_);
    registry->manage(state_);
    // No task runtime is given, unlike in the update command's tests; the commands called here are
    // answered without one.
    dispatcher_ = std::make_unique<Dispatcher>(table, ShellContext{registry, services_at(dir_.path())}, nullptr);
  }

  // Installing a session takes the held lifecycle lock as an argument, so the lock must be
  // acquired first; it is released when this function returns.
  void unlock() {
    LifecycleLock held = state_->lock_lifecycle();
    state_->install_session(test_vault(), held);
  }

  // A synchronous command's reply text.
  std::string call(std::string_view name) { return await_reply(dispatcher_->call(name, Json::object())).text; }

  // The token cache as the Ethereum client uses it: a fetched token stored under the epoch read
  // before the fetch, and the token served while its entry is fresh at `now_unix`.
  bool store_token(std::uint64_t epoch, std::string token, std::uint64_t expires_unix) {
    return state_->store_eth_session(epoch, EthSessionCache{std::move(token), expires_unix});
  }
  // Copies out just the token; no value means that the cache is empty or its entry has expired at
  // `now_unix`.
  std::optional<std::string> token_at(std::uint64_t now_unix) {
    auto fresh = state_->fresh_eth_session(now_unix);
    if (!fresh) return std::nullopt;
    return fresh->token;
  }
  // Any token still held, whatever its expiry.
  bool holds_token() { return token_at(0).has_value(); }

  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<WalletState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(SessionTest, StartsLockedWithEpochZero) {
  EXPECT_FALSE(state_->session_open());
  EXPECT_EQ(state_->session_epoch(), 0u);
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_FALSE(state_->unlocked_at());
  EXPECT_FALSE(holds_token());
  EXPECT_EQ(state_->vault_path(), dir_.path() / "vault.json");
  EXPECT_EQ(call("vault_unlocked"), "false");
}

TEST_F(SessionTest, UnlockSetsBothDeadlinesAndAdvancesTheEpoch) {
  unlock();
  EXPECT_TRUE(state_->session_open());
  EXPECT_EQ(state_->session_epoch(), 1u);
  EXPECT_EQ(state_->unlocked_at(), clock_->now());
  EXPECT_EQ(state_->idle_deadline(), clock_->now() + 300s);
  // A new unlock replaces the session and advances the epoch again.
  clock_->advance(10s);
  unlock();
  EXPECT_EQ(state_->session_epoch(), 2u);
  EXPECT_EQ(state_->unlocked_at(), clock_->now());
}

TEST_F(SessionTest, IdleSessionLocksAfterThreeHundredSeconds) {
  unlock();
  clock_->advance(299s);
  state_->expire_idle_session();
  EXPECT_TRUE(state_->session_open());
  EXPECT_EQ(call("vault_unlocked"), "true");
  // 299 s left the session open, and this second reaches 300. Nothing calls the expiry check by
  // hand this time: `vault_unlocked` triggers it itself. The epoch is then 2, one step for the
  // unlock and one for the expiry.
  clock_->advance(1s);  // now == deadline: expired
  EXPECT_EQ(call("vault_unlocked"), "false");
  EXPECT_EQ(state_->session_epoch(), 2u);
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_FALSE(state_->unlocked_at());
}

TEST_F(SessionTest, KeepAliveExtendsButNeverPastTheAbsoluteCap) {
  unlock();
  EXPECT_EQ(call("vault_keep_alive"), "300");
  int answered = 0;
  // Steps of 200 s stay inside the 300 s idle limit, so only the absolute cap can end this
  // session. The loop covers 200 to 28,600 s, which is 143 calls. In the last one the idle
  // deadline becomes 28,900 s, beyond the cap: the deadline is not cut short, and the cap is
  // enforced by the next call.
  for (auto t = 200s; t < 28'800s; t += 200s) {
    clock_->advance(200s);
    ASSERT_EQ(call("vault_keep_alive"), "300") << t.count();
    ++answered;
    EXPECT_EQ(state_->idle_deadline(), clock_->now() + 300s);
  }
  EXPECT_EQ(answered, 143);
  clock_->advance(200s);  // exactly 28,800 s after the unlock
  EXPECT_EQ(call("vault_keep_alive"), "0");
  EXPECT_FALSE(state_->session_open());
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_EQ(call("vault_unlocked"), "false");
}

TEST_F(SessionTest, KeepAliveJustAfterTheIdleDeadlineLocks) {
  unlock();
  clock_->advance(300s);
  // Moving the clock does not change the epoch by itself, so this is still the value from the
  // unlock; the keep-alive call adds the one step checked below.
  const auto epoch = state_->session_epoch();
  EXPECT_EQ(call("vault_keep_alive"), "0");
  EXPECT_FALSE(state_->session_open());
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_EQ(state_->session_epoch(), epoch + 1);
}

TEST_F(SessionTest, KeepAliveOnALockedWalletAnswersZero) {
  EXPECT_EQ(call("vault_keep_alive"), "0");
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_EQ(state_->session_epoch(), 0u);  // no session ended, no epoch change
}

// An explicit lock advances the epoch even when no session is open, unlike a keep-alive on a
// locked wallet. That way a fetch begun before the lock can always be told apart.
TEST_F(SessionTest, LockAlwaysAdvancesTheEpoch) {
  EXPECT_EQ(call("vault_lock"), "null");
  EXPECT_EQ(state_->session_epoch(), 1u);
  EXPECT_EQ(call("vault_lock"), "null");
  EXPECT_EQ(state_->session_epoch(), 2u);
  unlock();
  EXPECT_EQ(state_->session_epoch(), 3u);
  EXPECT_EQ(call("vault_lock"), "null");
  EXPECT_EQ(state_->session_epoch(), 4u);
  EXPECT_FALSE(state_->session_open());
  EXPECT_FALSE(state_->unlocked_at());
}

TEST_F(SessionTest, ExpiryCheckRunsOnlyAfterTheArgumentsWereRead) {
  auto table = std::make_shared<CommandTable>();
  // The body reads its argument before it asks for the state, so a bad index returns before the
  // session is looked at. Its answer is whether the session is open, which shows if the expiry
  // check has already run.
  table->add({"account_select", CommandKind::sync, IdleCheck::before_body, [](CommandCall& c) -> CommandResult {
                auto index = c.arg("index", record::u32);
                if (!index) return err(std::move(index).error());
                auto state = c.state();
                if (!state) return err(std::move(state).error());
                return ReplyValue::boolean((*state)->session_open());
              }});
  auto registry = std::make_shared<StateRegistry>();
  registry->manage(state_);
  Dispatcher d(table, ShellContext{registry, services_at(dir_.path())}, nullptr);
  unlock();
  clock_->advance(301s);
  // A refused call changes nothing, not even an expired session.
  std::string text = await_reply(d.call("account_select", Json::parse(R"({"index":-1})"))).text;
  EXPECT_EQ(text, "invalid args `index` for command `account_select`: invalid value: integer `-1`, expected u32");
  // Reading `session_open` does not expire anything: it stays true past the deadline until a check
  // runs.
  EXPECT_TRUE(state_->session_open());
  // A well-formed call runs the check before its body.
  text = await_reply(d.call("account_select", Json::parse(R"({"index":0})"))).text;
  EXPECT_EQ(text, "false");
  EXPECT_FALSE(state_->session_open());
}

TEST_F(SessionTest, AppVersionIgnoresTheSession) {
  EXPECT_EQ(call("app_version"), json_string_text(kWalletVersion));
  unlock();
  EXPECT_EQ(call("app_version"), json_string_text(kWalletVersion));
}

TEST_F(SessionTest, RequireUnlockedVault) {
  // An ASSERT inside the lambda leaves the lambda alone; the test itself goes on after it.
  state_->with_session([](std::optional<UnlockedVault>& s) {
    auto r = require_unlocked_vault(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "vault is locked");
  });
  unlock();
  state_->with_session([](std::optional<UnlockedVault>& s) {
    auto r = require_unlocked_vault(s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->get().secret.size(), 64u);
  });
}

TEST_F(SessionTest, TokenCacheKeepsOnlyTokensOfTheCurrentEpoch) {
  unlock();
  // Stored while the epoch is unchanged; served until it expires.
  std::uint64_t epoch = state_->session_epoch();
  EXPECT_TRUE(store_token(epoch, "tok-1", 1000));
  // The expiry second is excluded: a token that expires at 1000 is served at 999 and no longer at
  // 1000.
  EXPECT_EQ(token_at(999), "tok-1");
  EXPECT_FALSE(token_at(1000));
  // An account switch empties the cache.
  state_->advance_session_epoch();
  // Asked at time 0, where no expiry can explain the missing token, so it was really removed.
  EXPECT_FALSE(holds_token());
  // A fetch that started before a lock and finishes after it is dropped.
  epoch = state_->session_epoch();
  // The epoch was read before this lock and is now one behind, so the store below is refused and
  // leaves the cache empty.
  EXPECT_EQ(call("vault_lock"), "null");
  EXPECT_FALSE(store_token(epoch, "tok-2", 5000));
  EXPECT_FALSE(holds_token());
  EXPECT_FALSE(token_at(0));
  // The same across an expiry seen by the idle check.
  unlock();
  epoch = state_->session_epoch();
  clock_->advance(301s);
  state_->expire_idle_session();
  EXPECT_FALSE(store_token(epoch, "tok-3", 5000));
  EXPECT_FALSE(holds_token());
}

TEST_F(SessionTest, IdleLockThreadEndsAnExpiredSession) {
  ASSERT_TRUE(state_->start_idle_lock_thread().ok());
  ASSERT_TRUE(state_->start_idle_lock_thread().ok());  // a second start does nothing
  unlock();
  clock_->advance(300s);
  // The thread notices within a tick or two; no command runs meanwhile.
  for (int i = 0; i < 500 && state_->session_open(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(state_->session_open());
  EXPECT_EQ(state_->session_epoch(), 2u);
}

TEST(IdleLockThread, StopsPromptlyWithItsState) {
  // With a plain 250 ms sleep this loop would take five seconds.
  const auto start = std::chrono::steady_clock::now();
  // Twenty states, each destroyed right after its thread started, must finish within 2 s.
  // Destruction therefore has to wake the thread instead of waiting out its tick: 20 times 250 ms
  // would be 5 s.
  for (int i = 0; i < 20; ++i) {
    WalletState state("/nonexistent/vault.json");
    ASSERT_TRUE(state.start_idle_lock_thread().ok());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Three threads loop until told to stop: one unlocks, one moves time on and expires, one stores
// tokens. Three more make a fixed number of command calls against them. The outcome of a single
// call depends on timing, so the calls are just required to succeed with some text.
TEST_F(SessionTest, ConcurrentUseKeepsTheSessionConsistent) {
  ASSERT_TRUE(state_->start_idle_lock_thread().ok());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      LifecycleLock held = state_->lock_lifecycle();
      state_->install_session(test_vault(3), held);
    }
  });
  threads.emplace_back([&] {
    while (!stop) state_->expire_idle_session(), clock_->advance(50s);
  });
  threads.emplace_back([&] {
    while (!stop) {
      const std::uint64_t epoch = state_->session_epoch();
      // The largest expiry keeps time out of play; a store can fail here only because the epoch
      // moved on.
      if (store_token(epoch, "token", ~0ull)) (void)token_at(0);
    }
  });
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 300; ++n) {
        // Cycles through the three commands, 100 calls of each per thread.
        const char* name = n % 3 == 0 ? "vault_keep_alive" : n % 3 == 1 ? "vault_unlocked" : "vault_lock";
        const CommandReply reply = await_reply(dispatcher_->call(name, Json::object()));
        ASSERT_TRUE(reply.ok) << reply.text;
        ASSERT_FALSE(reply.text.empty());
      }
    });
  }
  // The callers, from index 3 on, end by themselves and are joined first, so the other three keep
  // up the pressure until then. Those loop until `stop` is set; joining them earlier would never
  // return.
  for (std::size_t i = 3; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (std::size_t i = 0; i < 3; ++i) threads[i].join();
  // Whatever happened, a lock now leaves everything cleared.
  EXPECT_EQ(call("vault_lock"), "null");
  EXPECT_FALSE(state_->session_open());
  EXPECT_FALSE(state_->idle_deadline());
  EXPECT_FALSE(state_->unlocked_at());
  EXPECT_FALSE(holds_token());
}

}  // namespace
}  // namespace velk::app
