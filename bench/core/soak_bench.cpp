// A soak of the dispatcher: every command that needs no window or peer, and the read paths of
// the commands that reach a node, called through the dispatcher (on the command thread, or as a
// task) with an unlocked wallet, round after round, and the process's memory (PSS and the
// resident set) at the start, after a warm-up round and at the end. Goal: no growth between the
// warm-up and the end beyond the allocator's noise (< 1 MiB), whatever the number of rounds. Each
// reply is checked to be the same every round, so a command that fails on its arguments is
// counted as such and not mistaken for a soaked path.
//
// The nodes are the tests' own, on 127.0.0.1 and in processes of their own (so what they keep is
// not counted here): ganache as the Ethereum endpoint (eth_account_info, eth_estimate_gas,
// eth_transaction_receipt of a hash it has never seen), and the Cosmos node stand-in over HTTPS
// with the test CA (simulate of a send). Run `scripts/setup` once for their packages.
//
//   bench_soak [ROUNDS]   (default 2,000)

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/settings/settings.hpp"
#include "base/json/json.hpp"
#include "bench/support/sealed_vault.hpp"
#include "bench/support/unlocked_dispatcher.hpp"
#include "tests/eth_rpc/ganache.hpp"
#include "tests/testkit/cosmos_node.hpp"
#include "tests/testkit/server.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"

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
  // What the allocator has handed out and not had back: a leak shows here whatever the pages do.
  long heap = static_cast<long>(::mallinfo2().uordblks / 1024);
};

struct Call {
  const char* name;
  Json args;
};

constexpr const char* kNodeHost = "node.velk.test";
constexpr const char* kChainId = "velk-test-1";

// The settings that send the Ethereum commands to ganache (both endpoints, by the variables that
// replace the built-in ones) and reach the Cosmos stand-in by its name on the stack domain.
std::shared_ptr<const settings::Settings> local_node_settings(const std::string& ganache_url) {
  auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
  settings->stack_domain = "velk.test";
  settings->environment = [ganache_url](const char* name) -> const char* {
    const std::string_view variable(name);
    return variable == eth_rpc::kPrimaryVariable || variable == eth_rpc::kBackupVariable ? ganache_url.c_str() : nullptr;
  };
  settings->transport = testkit::loopback_transport(
      testkit::TestCa::shared(), {testkit::CosmosNode::shared({kNodeHost}).resolve_entry(kNodeHost)});
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  velk::bench::SealedVault s;
  const eth_rpc::testing::Ganache& ganache = eth_rpc::testing::ganache();
  if (!ganache.error.empty()) {
    std::fprintf(stderr, "ganache did not start: %s (run scripts/setup)\n", ganache.error.c_str());
    return 1;
  }
  testkit::CosmosNode& cosmos = testkit::CosmosNode::shared({kNodeHost});
  cosmos.reset(kChainId, "velk");
  const std::string cosmos_address = active_cosmos_address(*s.vault, "velk").value();
  cosmos.account(cosmos_address, 7, 3, {{"uvelk", "1000000"}});
  cosmos.set({{"gas_used", "81234"}});
  const std::string eth_owner = account_eth_address(*s.vault).value();
  const auto dispatcher_held = velk::bench::unlocked_dispatcher(s, local_node_settings(ganache.url));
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
      // The network's read paths.
      {"eth_account_info", Json{{"address", eth_owner}}},
      {"eth_estimate_gas", Json{{"req", {{"from", eth_owner}, {"to", "0x" + std::string(40, '5')}, {"value", "0"},
                                         {"data", ""}}}}},
      {"eth_transaction_receipt", Json{{"hash", "0x" + std::string(64, '1')}}},
      {"simulate", Json{{"req",
                         {{"prefix", "velk"},
                          {"rest", cosmos.url("/", kNodeHost)},
                          {"chain_id", kChainId},
                          {"account_number", "7"},
                          {"sequence", "3"},
                          {"fee_denom", "uvelk"},
                          {"intent", {{"kind", "send"}, {"to", cosmos_address}, {"denom", "uvelk"}, {"amount", "1234"}}}}}}},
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
  // The heap in use at each quarter: a leak grows with the rounds, a cache or the allocator's
  // pools level off.
  std::vector<long> quarters;
  for (int i = 1; i < rounds; ++i) {
    round();
    if ((i + 1) % std::max(1, rounds / 4) == 0) quarters.push_back(Memory().heap);
  }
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
  std::printf("heap in use  start %ld KiB, after one round %ld KiB, end %ld KiB (growth after warm-up %ld KiB); at each quarter:",
              start.heap, warm.heap, end.heap, end.heap - warm.heap);
  for (long kib : quarters) std::printf(" %ld", kib);
  std::printf(" KiB\n");
  return 0;
}
