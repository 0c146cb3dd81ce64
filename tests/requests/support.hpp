#pragma once
// Small helpers shared by the request record tests.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::requests::testing {

// The value tree of a JSON text the test itself wrote.
inline Json tree(std::string_view text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : Json();
}

// "" when the read succeeded, else its failure text.
template <class T>
std::string failure(const Result<T>& r) {
  return r.ok() ? std::string() : r.error();
}

// One change to a base object: the key set to the value of a JSON text, or removed (nullopt).
struct Edit {
  std::string key;
  std::optional<std::string> value;
};

// An array of n strings "s0", "s1", ...: the array form with every field a text.
inline Json strings(std::size_t n) {
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back("s" + std::to_string(i));
  return out;
}

inline Json edited(Json base, std::initializer_list<Edit> edits) {
  for (const Edit& e : edits) {
    if (e.value) {
      base[e.key] = tree(*e.value);
    } else {
      base.erase(e.key);
    }
  }
  return base;
}

}  // namespace velk::requests::testing
