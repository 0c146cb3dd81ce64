// Reads arbitrary bytes as a transaction record and as an operation record.
// Checks: no crash at any depth; every failure names its place; a record that reads writes a
// compact text that reads back as an equal record and writes identically, and its signing bytes
// differ from the written text only in the signature; what reads as a record is JSON that the
// tree reader takes too, except where a skipped member is deeper than the nesting limit or holds
// a number no double can hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json/json.hpp"
#include "vault/journal/records.hpp"

namespace {

using namespace velk;
using namespace velk::journal;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_journal_record: %s\n", what);
  std::abort();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

template <class R>
void check_written(const R& record, std::string (*serialize)(const R&), Result<R> (*parse)(std::string_view),
                   std::string (*signing_bytes)(const R&)) {
  const std::string written = serialize(record);
  auto again = parse(written);
  check(again.ok(), "the written form does not read back");
  check(records_equal(*again, record), "the written form reads back as another record");
  check(serialize(*again) == written, "writing is not stable");

  const std::string signing = signing_bytes(record);
  const std::string tail = "\"native_signature\":\"\"}";
  check(signing.size() >= tail.size() && signing.compare(signing.size() - tail.size(), tail.size(), tail) == 0,
        "the signing bytes do not end with an empty signature");
  const std::string signature = json_string_text(record.native_signature);
  check(written.size() == signing.size() - 2 + signature.size(), "the signing bytes differ in more than the signature");
  check(written.compare(0, signing.size() - tail.size(), signing, 0, signing.size() - tail.size()) == 0,
        "the signing bytes differ before the signature");
}

template <class R>
void check_input(std::string_view text, Result<R> (*parse)(std::string_view), std::string (*serialize)(const R&),
                 std::string (*signing_bytes)(const R&)) {
  auto read = parse(text);
  if (!read) {
    check(read.error().find(" at line ") != std::string::npos, "a failure without its place");
    return;
  }
  check_written(*read, serialize, parse, signing_bytes);
  auto tree = parse_json(text);
  if (!tree) {
    const std::string& e = tree.error();
    check(e.starts_with("recursion limit exceeded") || e.starts_with("number out of range"),
          "a record that the tree reader refuses");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_input<TransactionRecord>(text, &parse_transaction_record, &serialize_transaction_record,
                                 &transaction_record_signing_bytes);
  check_input<OperationRecord>(text, &parse_operation_record, &serialize_operation_record,
                               &operation_record_signing_bytes);
  return 0;
}
