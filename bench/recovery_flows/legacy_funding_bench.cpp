// Cost of the search walk of an import: verify_legacy_funding_tx over a 100-item "/tx_search"
// answer (unique_funding_receipt) that holds one deposit of the root and 99 other transactions
// of the depositor (the refused forms of tests/crosscheck/import, each signed as a real
// transaction). Goal: < 20 ms.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/operations/operation_packet.hpp"
#include "app/recovery_flows/operation_import.hpp"

namespace {

using namespace velk;

const Json& fixture() {
  static const Json loaded = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/import/import_fixture.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_json(text).value();
  }();
  return loaded;
}

Json item(const std::string& name, int height) {
  const Json& d = fixture()["deposits"][name];
  return {{"hash", d["hash"]}, {"height", std::to_string(height)}, {"index", 0},
          {"tx_result", {{"gas_used", "81234"}, {"gas_wanted", "200000"}}}, {"tx", d["tx"]}};
}

// Newest first: 99 other transactions around the one deposit at position 60.
Json search_reply() {
  const char* others[] = {"sorvat_no_memo",   "sorvat_two_coins",  "sorvat_amount_first",   "sorvat_extra_key",
                          "sorvat_send_twice", "sorvat_empty_memo", "sorvat_send_and_other", "sorvat_lp_without_venue"};
  Json txs = Json::array();
  for (int i = 0; i < 100; ++i)
    txs.push_back(i == 60 ? item("sorvat_send", 1000 - i) : item(others[i % std::size(others)], 1000 - i));
  return {{"jsonrpc", "2.0"}, {"id", -1}, {"result", {{"txs", txs}, {"total_count", "100"}}}};
}

void BM_SearchWalkOf100(benchmark::State& state) {
  const settings::Settings settings = settings::built_in_settings();
  const requests::Context context{requests::OperationKind::Bond, fixture()["intents"]["bond_sorvat"]};
  const Json memo = operations::operation_root_memo(context).value();
  const std::string depositor = fixture()["addresses"]["sorvat"].get<std::string>();
  const Json reply = search_reply();
  for (auto _ : state) {
    auto receipt = recovery_flows::unique_funding_receipt(settings, reply, context, depositor, memo);
    if (!receipt) state.SkipWithError(receipt.error().c_str());
    benchmark::DoNotOptimize(receipt);
  }
}
BENCHMARK(BM_SearchWalkOf100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
