// Canonical text + SHA-256 of a 48 KiB nested reply, against nlohmann's compact dump() +
// SHA-256 of the same value; and the reader against nlohmann's parser on the same text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "base/json/json.hpp"
#include "base/hash/hash.hpp"

namespace {

// A transaction-status-like reply: events with attributes, nested messages, mixed numbers.
velk::Json make_reply(std::size_t target_bytes) {
  velk::Json events = velk::Json::array();
  // Runs on across events without being reset, so each event takes four values: the first has
  // attributes 0 to 3 and then height 4000012, gas_ratio 4/7 and delta -4.
  std::uint64_t n = 0;
  velk::Json reply = velk::Json::object();
  while (true) {
    velk::Json attributes = velk::Json::array();
    for (int k = 0; k < 4; ++k, ++n) {
      attributes.push_back({{"key", "attribute_" + std::to_string(n % 17)},
                            {"value", "velk1q" + std::to_string(n * 7919) + "xyz\u00e9"},
                            {"index", (n % 3) == 0}});
    }
    events.push_back({{"type", "transfer"},
                      {"attributes", std::move(attributes)},
                      {"height", n * 1000003},
                      {"gas_ratio", static_cast<double>(n) / 7.0},
                      {"delta", -static_cast<std::int64_t>(n)},
                      {"msg", {{"@type", "/cosmos.bank.v1beta1.MsgSend"}, {"amount", {{{"denom", "uvelk"}, {"amount", std::to_string(n * 12345)}}}}}}});
    // The events are copied in, not moved, because the next round appends to the same array. The
    // whole reply is rebuilt and serialised each round to measure it, so the result reaches
    // target_bytes and overshoots by less than one event.
    reply = {{"tx_response", {{"code", 0}, {"txhash", std::string(64, 'a')}, {"events", events}}}};
    if (velk::canonical_json_text(reply).size() >= target_bytes) break;
  }
  return reply;
}

const velk::Json& reply() {
  // Built once, on the first call. Each benchmark calls this before its loop, so the slow build
  // stays off the clock and all of them work on the same value.
  static const velk::Json value = make_reply(48 * 1024);
  return value;
}

void CanonicalTextSha256(benchmark::State& state) {
  const auto& value = reply();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velk::canonical_json_sha256_hex(value));
  }
  // The text is made once more after the loop, untimed, only to learn its length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(velk::canonical_json_text(value).size()));
}
BENCHMARK(CanonicalTextSha256);

void NlohmannDumpSha256(benchmark::State& state) {
  const auto& value = reply();
  for (auto _ : state) {
    benchmark::DoNotOptimize(velk::crypto::sha256_hex(velk::as_bytes(value.dump())));
  }
  // Counts the length of dump(), not of the canonical text, so compare time per iteration rather
  // than bytes per second if the two lengths differ.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(value.dump().size()));
}
BENCHMARK(NlohmannDumpSha256);

void ParseJson(benchmark::State& state) {
  // Both parsers get this indented text, so whitespace is part of the work and of the byte count.
  const std::string text = velk::indented_json_text(reply());
  for (auto _ : state) {
    auto parsed = velk::parse_json(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ParseJson);

void NlohmannParse(benchmark::State& state) {
  const std::string text = velk::indented_json_text(reply());
  for (auto _ : state) {
    // No callback, and exceptions off: malformed text would give a discarded value instead of a
    // throw.
    benchmark::DoNotOptimize(velk::Json::parse(text, nullptr, false));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(NlohmannParse);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
