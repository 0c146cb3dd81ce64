// Reads arbitrary text as a chain time. An accepted time lies within years 0000 to 9999 widened by
// the largest offset, and its text has the fixed shape of the date and time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/chain_proofs/chain_time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto nanos = velk::chain_proofs::parse_rfc3339_nanos(text);
  if (!nanos) return 0;
  using velk::chain_proofs::I128;
  constexpr I128 kSecond = 1'000'000'000;
  const I128 earliest = (I128{-62'167'219'200} - 86'400) * kSecond;
  const I128 latest = (I128{253'402'300'799} + 86'400 + 1) * kSecond;
  if (*nanos < earliest || *nanos >= latest) std::abort();
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') std::abort();
  return 0;
}
