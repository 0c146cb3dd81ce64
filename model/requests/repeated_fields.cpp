/*
 * Scans the parser's notes of repeated keys and stops at the first that concerns a declared field
 * of the given object.
 */
#include "model/requests/repeated_fields.hpp"

#include <algorithm>
#include <string>

namespace velk::requests {

Status<> refuse_repeated_fields(std::span<const JsonDuplicateKey> repeats, std::string_view object_pointer,
                                std::span<const std::string_view> declared_keys) {
  for (const JsonDuplicateKey& repeat : repeats) {
    // The pointer must match exactly: with "/tx", a repeat noted under "/tx/data" or "" is passed
    // over.
    if (repeat.object_pointer != object_pointer) continue;
    if (std::find(declared_keys.begin(), declared_keys.end(), repeat.key) == declared_keys.end()) continue;
    return err("duplicate field `" + repeat.key + "`");
  }
  return ok_status;
}

}  // namespace velk::requests
