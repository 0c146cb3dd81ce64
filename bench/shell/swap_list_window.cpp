// The window while the page loads a long swap history (run by hand under Xvfb, from
// bench/shell/shell_bench.sh swaplist): the real shell and invoke bridge on the fixture page, the
// wallet's own `evm_vault_swap_list` over an unlocked bench vault with N "delivered" swaps of the
// owner (VELK_BENCH_SWAPS, 10,000 by default), the memo filled as start-up fills it. The page
//   - times the history alone, read as the page reads it (parts of 500 rows, each after the last
//     row of the one before) until every row is read, three times;
//   - presses Lock (`vault_lock`) idle, 20 times;
//   - loads the history 20 times and presses Lock once in each load, at 0/20, 1/20, ... of the
//     history's own time (a Lock ends the session, so the parts asked after it are refused with
//     "vault is locked");
//   - presses Keep-alive (`vault_keep_alive`, the same road through the window without ending the
//     session) every 10 ms while one more list loads, and the main loop's longest stall then is
//     taken from a 5 ms GLib timeout's lateness.
// It prints one JSON object. The swaps are signed by the cross-check script (tests/crosscheck/swap;
// run `npm ci` there once). Goal: the Lock within 50 ms of an idle Lock.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/command_list.hpp"
#include "app/commands/core_commands.hpp"
#include "app/commands/swap_commands.hpp"
#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "bench/support/journal_history.hpp"
#include "bench/support/sealed_vault.hpp"
#include "platform/shell/shell.hpp"
#include "tests/shell/probe/page_script.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::shell::embedded {
std::span<const EmbeddedAsset> fixture_assets();
}

namespace {

using namespace velk;

constexpr const char* kScript = R"JS(
const invoke = window.velk.invoke;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
// What the page reads of each row before it draws it.
function read(rows) {
  let n = 0;
  for (const row of rows) if (typeof row.status === 'string' && typeof row.pay_tx === 'string') n++;
  return n;
}
// The whole history as the page's Vault swaps view reads it: parts of 500 rows, each after the
// last row of the part before.
async function history() {
  let n = 0;
  let after = null;
  for (;;) {
    const part = await invoke('evm_vault_swap_list', after === null ? { limit: 500 } : { limit: 500, after });
    n += read(part);
    if (part.length < 500) return n;
    after = part[part.length - 1].pay_tx;
  }
}
async function timed(name) {
  const start = performance.now();
  await invoke(name);
  return performance.now() - start;
}
await invoke('bench_unlock');
const list = [];
let rows = 0;
for (let i = 0; i < 3; i++) {
  const start = performance.now();
  rows = await history();
  list.push(performance.now() - start);
}
const listMs = median(list);
const idle = [];
for (let i = 0; i < 20; i++) {
  await invoke('bench_unlock');
  await sleep(10);
  idle.push(await timed('vault_lock'));
}
const during = [];
let listed = 0;
let refused = 0;
for (let i = 0; i < 20; i++) {
  await invoke('bench_unlock');
  await sleep(10);
  const load = history().then(() => { listed++; }, () => { refused++; });
  await sleep(listMs * i / 20);
  during.push(await timed('vault_lock'));
  await load;
}
await invoke('bench_unlock');
await invoke('bench_mark', { which: 'begin' });
const alive = [];
let done = false;
const load = history().finally(() => { done = true; });
while (!done) { alive.push(await timed('vault_keep_alive')); await sleep(10); }
await load;
await invoke('bench_mark', { which: 'end' });
return JSON.stringify({ rows, list_ms: list, idle, during, listed, refused, keep_alive: alive });
)JS";

// What the bench's own commands reach: the vault (to open the session again after each Lock)
// and the stall watch.
velk::bench::SealedVault* g_vault = nullptr;
std::shared_ptr<app::WalletState> g_wallet;
shell_probe::StallWatch g_stalls;

void register_bench_commands(app::CommandTable& table) {
  table.add({"bench_unlock", app::CommandKind::sync, app::IdleCheck::none, [](app::CommandCall&) -> app::CommandResult {
               auto opened = lifecycle::unlock_vault("bench password", g_vault->vault_path, g_vault->device);
               if (!opened) return err("unlock failed");
               auto held = g_wallet->lock_lifecycle();
               g_wallet->install_session(std::move(*opened), held);
               return app::ReplyValue::null();
             }});
  table.add({"bench_mark", app::CommandKind::sync, app::IdleCheck::none, [](app::CommandCall& call) -> app::CommandResult {
               auto which = call.arg("which", record::text);
               if (!which) return err(std::move(which).error());
               g_stalls.mark(*which);
               return app::ReplyValue::null();
             }});
}

void on_result(GObject* object, GAsyncResult* result, gpointer data) {
  if (std::optional<std::string> text = shell_probe::page_script_text(object, result)) {
    Json out = Json::parse(*text);
    out["longest_stall_ms"] = g_stalls.longest_gap_ms();
    std::printf("%s\n", canonical_json_text(out).c_str());
    *static_cast<int*>(data) = 0;
  }
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  const char* count = std::getenv("VELK_BENCH_SWAPS");
  const int swaps = count != nullptr ? std::atoi(count) : 10'000;
  if (!shell::init_gtk_without_gpu(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 3;
  }
  velk::bench::SealedVault vault;
  g_vault = &vault;
  const std::filesystem::path swap_dir = vault.tmp / "app" / "vault.evm-vault-swaps";
  std::filesystem::create_directories(swap_dir);
  velk::bench::write_delivered_swaps(swap_dir, swaps);
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered

  auto table = commands::command_table_from({&commands::register_state_commands, &commands::register_swap_commands,
                                             &register_bench_commands});
  if (!table) return 4;
  g_wallet = std::make_shared<app::WalletState>(vault.vault_path);
  auto registry = std::make_shared<app::StateRegistry>();
  registry->manage(g_wallet);
  app::Services services = app::services_at(vault.tmp.path());
  services.protection = std::shared_ptr<const protect::DataProtection>(std::shared_ptr<void>(), &vault.protection);
  // As start-up does: the memo filled in the background before the page asks.
  swap_journal::warm_evm_vault_swap_memo(vault.vault_path, *services.journal_memo);
  auto dispatcher = std::make_shared<app::Dispatcher>(*table, app::ShellContext{registry, services},
                                                      std::make_shared<app::TaskRuntime>());

  shell::AppConfig config = shell::build_app_config(settings::built_in_settings(), false);
  shell::Shell window(config, shell::embedded::fixture_assets());
  if (!window.create_window()) return 5;
  window.set_dispatcher(dispatcher);
  int status = 1;
  g_signal_connect(window.web_view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     static bool started = false;
                     if (event != WEBKIT_LOAD_FINISHED || started) return;
                     started = true;
                     webkit_web_view_call_async_javascript_function(view, kScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                                    on_result, data);
                   }),
                   &status);
  g_stalls.ticks.reserve(1 << 16);
  g_timeout_add(5, shell_probe::stall_heartbeat, &g_stalls);
  window.load(shell::kPageStartUrl);
  gtk_widget_show_all(GTK_WIDGET(window.window()));
  gtk_main();
  std::fflush(stdout);
  std::_Exit(status);
}
