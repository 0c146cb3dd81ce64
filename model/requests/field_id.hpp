#pragma once
// The field number of a key in a record's declaration order.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace velk::requests {

// Exact, case-sensitive match; none for a key the record does not declare.
inline std::optional<std::size_t> field_number(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace velk::requests
