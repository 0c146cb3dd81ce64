// Peak memory of a 64 MiB `provider_intake_store` through the dispatcher, above its message. Each
// run is a child process: it builds the call's arguments (the message as the command side holds
// it, the base64 text inside), resets its peak resident size, runs the store on tmpfs and reads
// the peak (VmHWM) again. Counters: the peak above the message in MiB and in blob sizes, and the
// store's own time (decode, hash, write, flush, read back) in milliseconds.
// Goal: at most 2x the blob on top of the message.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "base/hash/hash.hpp"
#include "bench/support/bytes.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlobSize = std::size_t{64} << 20;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
std::uint64_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

struct Measured {
  std::uint64_t above_message = 0;  // bytes; 0 when the store failed
  std::uint64_t store_us = 0;
};

// In the child: the store's peak above the message and its time.
Measured store_peak_above_message(const fs::path& data_dir) {
  auto table = velk::commands::build_command_table();
  if (!table) return {};
  auto registry = std::make_shared<velk::app::StateRegistry>();
  registry->manage(std::make_shared<velk::app::WalletState>(data_dir / "vault.json"));
  velk::app::Dispatcher dispatcher(*table, velk::app::ShellContext{registry, velk::app::services_at(data_dir)},
                                   std::make_shared<velk::app::TaskRuntime>());
  velk::Json args;
  {
    const velk::Bytes body = velk::bench_support::pseudo_random(kBlobSize);
    args = {{"req",
             {{"blob_dir", (data_dir / "provider-blobs").string()},
              {"cid", velk::crypto::sha256_hex(body)},
              {"data_b64", velk::to_base64(body)}}}};
  }
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
  const std::uint64_t message = status_kib("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  const velk::app::CommandReply reply = dispatcher.call("provider_intake_store", std::move(args)).get();
  const auto took = std::chrono::steady_clock::now() - started;
  if (!reply.ok || reply.text != std::to_string(kBlobSize)) return {};
  const std::uint64_t peak = status_kib("VmHWM");
  return {peak > message ? (peak - message) * 1024 : 1,
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(took).count())};
}

void BM_StorePeakMemory(benchmark::State& state) {
  const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path data_dir = shm / ("velk-bench-store-" + std::to_string(::getpid()));
  std::uint64_t above = 0;
  std::uint64_t slowest_us = 0;
  for (auto _ : state) {
    fs::remove_all(data_dir);
    fs::create_directories(data_dir);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      const Measured measured = store_peak_above_message(data_dir);
      if (::write(pipe_fds[1], &measured, sizeof measured) != sizeof measured) ::_exit(2);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    Measured measured;
    if (::read(pipe_fds[0], &measured, sizeof measured) != sizeof measured) measured = {};
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    if (measured.above_message == 0) {
      state.SkipWithError("the store failed");
      break;
    }
    above = std::max(above, measured.above_message);
    slowest_us = std::max(slowest_us, measured.store_us);
  }
  fs::remove_all(data_dir);
  state.counters["above_message_MiB"] = static_cast<double>(above) / (1 << 20);
  state.counters["times_blob"] = static_cast<double>(above) / kBlobSize;
  state.counters["store_ms_slowest"] = static_cast<double>(slowest_us) / 1000;
}
BENCHMARK(BM_StorePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
