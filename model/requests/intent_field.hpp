#pragma once
// The "intent" member of the signing and simulation requests: an intent payload, read and written
// by the intent descriptor itself.

#include "model/intents/payload.hpp"

namespace velk::requests {

using ::velk::IntentPayload;

inline constexpr auto kIntentField = ::velk::kIntentPayload;

}  // namespace velk::requests
