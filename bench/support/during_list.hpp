#pragma once
// A call timed from its dispatch to its reply while a long list runs through the dispatcher: the
// bench vault's session installed again before each round, then (with a list) the list dispatched,
// left to read for a while, and one more call queued behind it, before the timed call (the round is
// given up when the list has ended by then). The counter list_left_ms: how much longer the list ran
// after the timed reply.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "bench/support/sealed_vault.hpp"
#include "bench/support/unlocked_dispatcher.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::bench {

struct DuringList {
  const char* list;                   // the list command
  std::chrono::milliseconds into;     // how long it reads before the other calls are made
  // Dispatches the call queued behind the list (none: nothing is queued).
  std::function<std::future<app::CommandReply>(app::Dispatcher&)> queue;
};

inline void timed_round_trips(benchmark::State& state, SealedVault& vault, const char* timed,
                              const std::optional<DuringList>& during) {
  using Clock = std::chrono::steady_clock;
  const auto dispatcher_held = unlocked_dispatcher(vault, nullptr, /*memo=*/false);
  app::Dispatcher& dispatcher = *dispatcher_held;
  const std::shared_ptr<app::WalletState> wallet = dispatcher.shell().registry->wallet_state();
  const Json args = Json::object();
  double list_left_ms = 0;
  for (auto _ : state) {
    auto opened = lifecycle::unlock_vault("bench password", vault.vault_path, vault.device);
    if (!opened) std::abort();
    {
      auto held = wallet->lock_lifecycle();
      wallet->install_session(std::move(*opened), held);
    }
    std::future<app::CommandReply> listed;
    std::future<app::CommandReply> queued;
    if (during) {
      listed = dispatcher.call(during->list, args);
      std::this_thread::sleep_for(during->into);  // well inside the list
      if (during->queue) {
        queued = during->queue(dispatcher);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it reaches its wait
      }
      if (listed.wait_for(std::chrono::seconds(0)) == std::future_status::ready) std::abort();  // not inside
    }
    const auto start = Clock::now();
    const app::CommandReply reply = dispatcher.call(timed, args).get();
    const auto answered = Clock::now();
    if (!reply.ok) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(answered - start).count());
    if (during) {
      // Not asked whether the list still runs: after a Lock it stops at its next file, within a
      // file's read of the reply.
      (void)listed.get();
      list_left_ms += std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
      if (queued.valid()) (void)queued.get();
    }
  }
  if (during) state.counters["list_left_ms"] = list_left_ms / static_cast<double>(state.iterations());
}

}  // namespace velk::bench
