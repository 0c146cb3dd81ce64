// The intent reader on arbitrary JSON: no crash; an intent that reads is written and read back to
// the same intent, and its conversion to typed integers never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/intents/payload.hpp"
#include "model/intents/signing.hpp"
#include "base/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = velk::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto intent = velk::deserialize_intent_payload(*value);
  if (!intent) return 0;
  (void)velk::parse_intent_payload(*intent);

  const velk::Json written = velk::serialize_intent_payload(*intent);
  const auto back = velk::deserialize_intent_payload(written);
  if (!back || velk::serialize_intent_payload(*back) != written) std::abort();
  return 0;
}
