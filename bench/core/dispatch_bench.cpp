// In-process cost of a call: what the dispatching thread (the window's main thread) pays to hand
// a call over, and the round trip (dispatch, the body on the command thread, the reply) of a
// command without arguments and of one with a record argument.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <memory>

#include "app/core/dispatcher.hpp"
#include "app/commands/command_list.hpp"

namespace {

using namespace velk;
using namespace velk::app;

struct Fixture {
  Fixture() {
    auto table = velk::commands::build_command_table();
    if (!table) std::abort();
    auto registry = std::make_shared<StateRegistry>();
    registry->manage(std::make_shared<WalletState>(std::filesystem::temp_directory_path() / "velk-bench-vault.json"));
    dispatcher = std::make_unique<Dispatcher>(
        *table, ShellContext{registry, services_at(std::filesystem::temp_directory_path())}, nullptr);
  }
  std::unique_ptr<Dispatcher> dispatcher;
};

void BM_DispatchAppVersion(benchmark::State& st) {
  Fixture f;
  const Json args = Json::object();
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes += f.dispatcher->call("app_version", args).get().text.size();
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_DispatchAppVersion)->Repetitions(5)->ReportAggregatesOnly(true);

// Only the hand-over on the calling thread is timed; the reply is awaited outside the timing.
void BM_DispatchAppVersionCallerSide(benchmark::State& st) {
  Fixture f;
  const Json args = Json::object();
  for (auto _ : st) {
    std::promise<void> replied;
    auto done = replied.get_future();
    const auto start = std::chrono::steady_clock::now();
    f.dispatcher->dispatch_command("app_version", args, ReplyChannel([&](CommandReply) { replied.set_value(); }));
    const auto handed_over = std::chrono::steady_clock::now();
    done.wait();
    st.SetIterationTime(std::chrono::duration<double>(handed_over - start).count());
  }
}
BENCHMARK(BM_DispatchAppVersionCallerSide)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DispatchRecordArgument(benchmark::State& st) {
  Fixture f;
  const Json args = Json::parse(
      R"({"req":{"host":"pool.uvelk.io","port":3333,"account":"velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysn3jxq4v","threads":2,"light":true}})");
  std::size_t bytes = 0;
  for (auto _ : st) {
    bytes += f.dispatcher->call("miner_start", args).get().text.size();
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_DispatchRecordArgument)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
