// The window's main loop keeps running while commands wait for the vault: a GLib main loop on
// this thread dispatches calls and receives their replies the way the invoke bridge does,
// while `vault_secure` creates and unlocks a vault (Argon2id and fsync under the lifecycle
// lock) and `vault_keep_alive` calls wait for that lock.

#if defined(VELK_HAVE_SHELL)

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/protect/data_protection.hpp"
#include "platform/shell/shell.hpp"
#include "app/commands/core_commands.hpp"
#include "app/core/dispatcher.hpp"
#include "app/commands/vault_commands.hpp"
#include "tests/review/scripted_host.hpp"
#include "tests/support/files.hpp"

namespace velk::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "correct horse battery";

// A reply handed to the main loop, as the bridge hands replies to the page.
app::ReplyChannel reply_on_main_loop(std::function<void(app::CommandReply)> deliver) {
  return app::ReplyChannel([deliver = std::move(deliver)](app::CommandReply reply) {
    post_to_main_thread([deliver, reply = std::move(reply)] { deliver(reply); });
  });
}

struct LoopRun {
  GMainLoop* loop = nullptr;
  app::Dispatcher* dispatcher = nullptr;
  Clock::time_point last_tick{};
  Clock::duration longest_gap{};
  bool secure_done = false;
  app::CommandReply secure_reply;
  bool keep_alive_pending = false;
  Clock::time_point keep_alive_sent{};
  Clock::duration longest_keep_alive{};
  int keep_alives = 0;
  bool out_of_time = false;
};

// Every 5 ms: notes how long the loop went without running it, and keeps one
// `vault_keep_alive` call in flight until `vault_secure` has answered.
gboolean on_tick(gpointer data) {
  auto* run = static_cast<LoopRun*>(data);
  const Clock::time_point now = Clock::now();
  run->longest_gap = std::max(run->longest_gap, now - run->last_tick);
  if (!run->secure_done && !run->keep_alive_pending) {
    run->keep_alive_pending = true;
    run->keep_alive_sent = now;
    run->dispatcher->dispatch_command("vault_keep_alive", Json::object(),
                                      reply_on_main_loop([run](const app::CommandReply&) {
                                        run->keep_alive_pending = false;
                                        ++run->keep_alives;
                                        run->longest_keep_alive =
                                            std::max(run->longest_keep_alive, Clock::now() - run->keep_alive_sent);
                                      }));
  }
  run->last_tick = now;  // a callback that blocks lengthens the next gap
  return G_SOURCE_CONTINUE;
}

TEST(MainLoop, KeepsRunningWhileACommandWaitsForTheVaultToBeSealed) {
  test_files::TempDir tmp;
  const auto root = tmp.path();
  std::filesystem::create_directories(root / "env");
  std::filesystem::create_directories(root / "app");
  test_files::write_text(root / "env" / "machine-id", "main-loop-test-machine\n");
  auto protection = std::make_shared<protect::LinuxDataProtection>(
      protect::ProtectionOptions{root / "env" / "config", root / "env" / "machine-id"});
  auto state = std::make_shared<app::WalletState>(root / "app" / "vault.json");
  auto registry = std::make_shared<app::StateRegistry>();
  registry->manage(state);

  // The dialogs run on this main loop, answered at once: the backup is confirmed and the
  // password entered twice.
  auto presenter = std::make_shared<review::testing::ScriptedPresenter>();
  presenter->answer_with([](const review::NativeDialogRequest& request) -> review::DialogOutcome {
    if (request.title == "VELK Wallet - recovery backup") return review::testing::texts({"SAVED"});
    return review::testing::texts({kPassword, kPassword});
  });
  review::NativeDialogSlot slot;
  auto host = std::make_shared<review::DialogHost>();
  host->post = post_to_main_thread;
  host->presenter = presenter;
  host->slot = &slot;

  auto table = std::make_shared<app::CommandTable>();
  commands::register_state_commands(*table);
  commands::register_account_commands(*table);
  commands::register_secret_entry_commands(*table);
  app::Services services = app::services_at(root / "app");
  services.protection = protection;
  services.dialogs = host;
  auto dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services},
                                                      std::make_shared<app::TaskRuntime>());

  LoopRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.dispatcher = dispatcher.get();
  run.last_tick = Clock::now();
  const guint tick = g_timeout_add(5, on_tick, &run);
  const guint deadline = g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        auto* run = static_cast<LoopRun*>(data);
        run->out_of_time = true;
        g_main_loop_quit(run->loop);
        return G_SOURCE_REMOVE;
      },
      &run);
  dispatcher->dispatch_command("vault_secure", Json{{"action", "create"}, {"words", 12}},
                               reply_on_main_loop([&run](const app::CommandReply& reply) {
                                 run.secure_done = true;
                                 run.secure_reply = reply;
                                 g_main_loop_quit(run.loop);
                               }));
  g_main_loop_run(run.loop);
  // The last keep-alive's reply is still on its way to the loop.
  const Clock::time_point drain_until = Clock::now() + 10s;
  while (run.keep_alive_pending && Clock::now() < drain_until) g_main_context_iteration(nullptr, FALSE);
  g_source_remove(tick);
  if (!run.out_of_time) g_source_remove(deadline);
  g_main_loop_unref(run.loop);
  dispatcher.reset();

  ASSERT_TRUE(run.secure_done) << "vault_secure did not answer within 60 s";
  EXPECT_TRUE(run.secure_reply.ok) << run.secure_reply.text;
  EXPECT_EQ(run.secure_reply.text, "null");
  EXPECT_TRUE(state->session_open());
  EXPECT_FALSE(run.keep_alive_pending);
  EXPECT_GT(run.keep_alives, 0);
  const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // A keep-alive waited for the lifecycle lock while the vault was sealed and unsealed...
  EXPECT_GE(run.longest_keep_alive, 50ms) << ms(run.longest_keep_alive) << " ms";
  // ...and the loop ran its timer all along: a loop held up by that wait would show a gap as long
  // as it. Half of it leaves room for a loaded machine's scheduling.
  EXPECT_LT(run.longest_gap, run.longest_keep_alive / 2) << ms(run.longest_gap) << " ms (longest keep-alive "
                                                         << ms(run.longest_keep_alive) << " ms)";
}

// WebKit's buffers of a call's text go back on the main thread, whichever thread lets go of them:
// none is freed by the thread that drops it, and the main loop frees them all, a few at a time.
TEST(WebKitTextPiece, BuffersGoBackOnTheMainThread) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  struct Freed {
    std::mutex mu;
    std::vector<std::thread::id> on;
  } freed;
  static const char kText[] = "{\"value\":1}";
  const auto piece = [&freed] {
    GBytes* bytes = g_bytes_new_with_free_func(kText, sizeof kText - 1, [](gpointer data) {
      auto* f = static_cast<Freed*>(data);
      std::lock_guard guard(f->mu);
      f->on.push_back(std::this_thread::get_id());
    }, &freed);
    return webkit_text_piece(bytes);
  };
  constexpr int kPieces = 40;
  std::vector<app::TextPiece> pieces;
  for (int i = 0; i < kPieces; ++i) pieces.push_back(piece());
  EXPECT_EQ(pieces.front().view(), "{\"value\":1}");
  std::thread worker([taken = std::move(pieces)]() mutable { taken.clear(); });
  worker.join();
  {
    std::lock_guard guard(freed.mu);
    EXPECT_TRUE(freed.on.empty());
  }
  for (int turn = 0; turn < 1000; ++turn) {
    {
      std::lock_guard guard(freed.mu);
      if (freed.on.size() == kPieces) break;
    }
    g_main_context_iteration(context, FALSE);
  }
  {
    std::lock_guard guard(freed.mu);
    ASSERT_EQ(freed.on.size(), static_cast<std::size_t>(kPieces));
    for (const std::thread::id& id : freed.on) EXPECT_EQ(id, std::this_thread::get_id());
  }
  // Let go of on the main thread itself: freed at once.
  { app::TextPiece here = piece(); }
  {
    std::lock_guard guard(freed.mu);
    EXPECT_EQ(freed.on.size(), static_cast<std::size_t>(kPieces + 1));
  }
  g_main_context_release(context);
}

}  // namespace
}  // namespace velk::shell

#endif
