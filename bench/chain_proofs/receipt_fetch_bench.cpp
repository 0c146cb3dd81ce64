// Cost of the capped receipt fetch of a reply near the cap from a local HTTPS server.
//   fetch_receipt_json (1,999,000 bytes)  vs  bare libcurl GET of the same URL + the same parse_json
//   (goal: within 1.2x)
// Both reuse their connection between iterations: the fetch through the services' transport, the
// bare request through one kept easy handle.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/chain_proofs/receipt_fetch.hpp"
#include "tests/testkit/server.hpp"

namespace {

using namespace velk;

constexpr std::size_t kReplySize = 1'999'000;

// A transaction-search-like reply of exactly kReplySize bytes.
std::string reply_body() {
  std::string body = R"({"jsonrpc":"2.0","id":-1,"result":{"total_count":"1","txs":[")";
  const std::string tail = R"("]}})";
  body.append(kReplySize - body.size() - tail.size(), 'A');
  body += tail;
  return body;
}

testkit::TestServer& server() {
  static const std::unique_ptr<testkit::TestServer> instance = [] {
    auto s = testkit::TestServer::https();
    s->on("/tx_search", testkit::Reply::json(200, reply_body()));
    return s;
  }();
  return *instance;
}

void BM_FetchReceiptJson(benchmark::State& state) {
  app::Services services;
  auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
  settings->transport = testkit::loopback_transport();
  services.settings = settings;
  services.http = net::HttpTransport::create().value();
  const std::string url = server().url("/tx_search");
  for (auto _ : state) {
    auto reply = chain_proofs::fetch_receipt_json(services, url);
    if (!reply) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReplySize));
}
BENCHMARK(BM_FetchReceiptJson)->Unit(benchmark::kMillisecond);

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlAndParse(benchmark::State& state) {
  const std::string url = server().url("/tx_search");
  const std::string& ca = testkit::TestCa::shared().pem();
  CURL* curl = curl_easy_init();
  curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    auto parsed = parse_json(body);
    if (!parsed) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parsed);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReplySize));
}
BENCHMARK(BM_BareCurlAndParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
