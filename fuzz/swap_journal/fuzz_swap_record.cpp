// Reads arbitrary bytes as an EVM vault-swap state file, current and older form.
// Checks: no crash at any depth; every failure names its place; a current record that reads
// writes a compact text that reads back as an equal record and writes identically, and its view
// is that text less the schema and the raw transaction; every record that reads passes through the
// record check and the older-version checks without crashing, and what they accept comes back
// unchanged (or, from v2, as a "prepared" record that the record check takes).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_legacy.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace {

using namespace velk;
using namespace velk::swap_journal;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_swap_record: %s\n", what);
  std::abort();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

void check_current(std::string_view text) {
  auto read = parse_evm_vault_swap_record(text);
  if (!read) {
    check(read.error().find(" at line ") != std::string::npos, "a failure without its place");
    return;
  }
  const std::string written = evm_vault_swap_record_json(*read);
  auto again = parse_evm_vault_swap_record(written);
  check(static_cast<bool>(again), "the written form does not read back");
  check(*again == *read, "the written form reads back as another record");
  check(evm_vault_swap_record_json(*again) == written, "writing is not stable");

  std::string expected = written;
  const std::string schema = "\"schema\":" + json_string_text(read->schema) + ",";
  check(expected.compare(1, schema.size(), schema) == 0, "the schema is not the first member");
  expected.erase(1, schema.size());
  const std::string raw = "\"raw_tx\":" + json_string_text(read->raw_tx) + ",";
  const auto at = expected.find(raw);
  check(at != std::string::npos, "the raw transaction is not written");
  expected.erase(at, raw.size());
  check(encode_evm_swap_record(evm_vault_swap_record_view(*read)) == expected,
        "the view is not the record less its schema and raw transaction");

  const auto verified = verify_evm_vault_swap_record(*read);
  if (verified) check(*verified == *read, "the record check changed the record");
  const auto upgraded = upgrade_v2_swap_record(*read);
  if (upgraded) {
    check(upgraded->status == "prepared" && !upgraded->source_outcome && !upgraded->delivery,
          "an upgraded record is not a bare prepared record");
    check(static_cast<bool>(verify_evm_vault_swap_record(*upgraded)), "an upgraded record fails the record check");
  }
}

void check_older(std::string_view text) {
  auto read = parse_legacy_evm_vault_swap_record(text);
  if (!read) {
    check(read.error().find(" at line ") != std::string::npos, "a failure without its place");
    return;
  }
  const auto verified = verify_legacy_evm_vault_swap(*read);
  if (verified) check(*verified == *read, "the older-version check changed the record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_current(text);
  check_older(text);
  return 0;
}
