// A soak of the dispatcher: every command that needs no network, window or peer, called through
// the dispatcher (on the command thread) with an unlocked wallet, round after round, and the
// process's memory (PSS and the resident set) at the start, after a warm-up round and at the
// end. Goal: no growth between the warm-up and the end beyond the allocator's noise (< 1 MiB),
// whatever the number of rounds. Each reply is checked to be the same every round, so a command
// that fails on its arguments is counted as such and not mistaken for a soaked path.
//
//   bench_soak [ROUNDS]   (default 2,000)

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "bench/support/sealed_vault.hpp"
#include "bench/support/unlocked_dispatcher.hpp"

namespace {

using namespace velk;

// A field of /proc/self/smaps_rollup or /proc/self/status, in KiB.
long memory_kib(const char* file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

struct Memory {
  long pss = memory_kib("/proc/self/smaps_rollup", "Pss:");
  long rss = memory_kib("/proc/self/status", "VmRSS:");
};

struct Call {
  const char* name;
  Json args;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  velk::bench::SealedVault s;
  const auto dispatcher_held = velk::bench::unlocked_dispatcher(s);
  app::Dispatcher& dispatcher = *dispatcher_held;

  const std::vector<Call> calls = {
      // The two that write come first, so that every later reply is the same each round.
      {"basis_save", Json{{"key", "velk1soak"}, {"json", "{\"events\":[]}"}}},
      {"account_set_label", Json{{"index", 0}, {"label", "soak"}}},
      {"app_version", Json::object()},
      {"vault_status", Json::object()},
      {"vault_unlocked", Json::object()},
      {"vault_keep_alive", Json::object()},
      {"device_can_sign", Json::object()},
      {"accounts_list", Json::object()},
      {"account_address", Json{{"prefix", "velk"}}},
      {"eth_address", Json::object()},
      {"view_address", Json{{"prefix", "velk"}}},
      {"get_safe_address", Json::object()},
      {"streaming_requester_public_key", Json::object()},
      {"basis_load", Json{{"key", "velk1soak"}}},
      {"miner_running", Json::object()},
      {"provider_dir", Json::object()},
      {"provider_list", Json{{"req", {{"blob_dir", "blobs"}}}}},
      {"transaction_list", Json::object()},
      {"operation_list", Json::object()},
      {"evm_vault_swap_list", Json::object()},
  };
  std::map<std::string, std::string> first_reply;
  auto round = [&] {
    for (const Call& call : calls) {
      const app::CommandReply reply = dispatcher.call(call.name, call.args).get();
      const std::string seen = std::string(reply.ok ? "ok " : "refused ") + reply.text;
      auto [at, added] = first_reply.emplace(call.name, seen);
      if (!added && at->second != seen) {
        std::fprintf(stderr, "%s answered differently: %s\n", call.name, seen.c_str());
        std::abort();
      }
    }
  };

  const Memory start;
  round();
  const Memory warm;
  for (int i = 1; i < rounds; ++i) round();
  const Memory end;

  int refused = 0;
  for (const auto& [name, reply] : first_reply) {
    if (reply.starts_with("refused")) {
      ++refused;
      std::printf("refused: %s: %s\n", name.c_str(), reply.substr(8, 120).c_str());
    }
  }
  std::printf("%d rounds of %zu commands (%d refused on their arguments)\n", rounds, calls.size(), refused);
  std::printf("PSS  start %ld KiB, after one round %ld KiB, end %ld KiB (growth after warm-up %ld KiB)\n", start.pss,
              warm.pss, end.pss, end.pss - warm.pss);
  std::printf("RSS  start %ld KiB, after one round %ld KiB, end %ld KiB (growth after warm-up %ld KiB)\n", start.rss,
              warm.rss, end.rss, end.rss - warm.rss);
  return 0;
}
