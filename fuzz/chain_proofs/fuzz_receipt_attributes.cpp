// Reads arbitrary text as one chain event. Whatever the attribute reader accepts holds only the
// kept names, each with a UTF-8 value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/common/text.hpp"
#include "app/chain_proofs/receipts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto event = velk::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!event) return 0;
  auto attributes = velk::chain_proofs::read_receipt_attributes(*event);
  if (!attributes) return 0;
  for (const auto& [name, value] : *attributes) {
    if (!velk::chain_proofs::is_kept_receipt_attribute(name) || !velk::is_valid_utf8(value)) std::abort();
  }
  return 0;
}
