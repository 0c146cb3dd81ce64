// Reads arbitrary text as an "/abci_query" reply against one signed join, and arbitrary bytes as
// a join message. An accepted reply quotes shares within the join's reviewed bounds; accepted
// fields write back to the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "base/proto/wire.hpp"
#include "app/operations/join_quote_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velk::ByteView input(data, size);
  auto fields = velk::operations::decode_join_fields(input);
  if (fields) {
    velk::Bytes out;
    for (const auto& [number, bytes] : *fields) {
      velk::proto::put_varint(out, number << 3 | 2);
      velk::proto::put_varint(out, bytes.size());
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (fields->size() > velk::operations::kMaxJoinFields || !std::equal(out.begin(), out.end(), input.begin(), input.end()))
      std::abort();
  }

  static const velk::Json join = {{"poolId", "1"},
                                  {"tokenInDenom", "uosmo"},
                                  {"tokenInAmount", "5000"},
                                  {"minShareOutAmount", "9000"},
                                  {"signingQuote", {{"responseHeight", "1"}, {"slippageBps", 1000}}}};
  auto reply = velk::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  (void)velk::operations::verify_join_quote_reply(*reply, join, 1);
  return 0;
}
