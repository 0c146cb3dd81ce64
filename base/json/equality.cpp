/*
 * Walks two JSON trees side by side and stops at the first difference. A pair of numbers is first
 * classed as non-negative, negative or float and compared within that class; other pairs must
 * share a type tag before their contents are looked at. Arrays then go index by index and objects
 * member by member, with children coming back through the same entry function.
 */
#include <cstdint>

#include "base/json/json.hpp"

namespace velk {
namespace {

enum class NumberSort { NonNegative, Negative, Float };

NumberSort sort_of(const Json& number) {
  if (number.is_number_unsigned()) return NumberSort::NonNegative;
  if (number.is_number_integer())
    return number.get_ref<const Json::number_integer_t&>() < 0 ? NumberSort::Negative : NumberSort::NonNegative;
  return NumberSort::Float;
}

std::uint64_t non_negative_value(const Json& number) {
  if (number.is_number_unsigned()) return number.get_ref<const Json::number_unsigned_t&>();
  // The caller has found the value to be zero or more, so the cast keeps it.
  return static_cast<std::uint64_t>(number.get_ref<const Json::number_integer_t&>());
}

bool numbers_equal(const Json& a, const Json& b) {
  const NumberSort sort = sort_of(a);
  if (sort != sort_of(b)) return false;
  switch (sort) {
    case NumberSort::NonNegative:
      return non_negative_value(a) == non_negative_value(b);
    case NumberSort::Negative:
      return a.get_ref<const Json::number_integer_t&>() == b.get_ref<const Json::number_integer_t&>();
    case NumberSort::Float:
      // IEEE comparison: a NaN equals nothing, so a tree that holds one differs even from itself.
      return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
  }
  return false;
}

}  // namespace

bool json_structurally_equal(const Json& a, const Json& b) {
  // Comes before the type test, because 5 held signed and 5 held unsigned carry different tags and
  // yet must be equal.
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t k = 0; k < x.size(); ++k) {
        if (!json_structurally_equal(x[k], y[k])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      // Both maps keep their keys in byte order, so equal key sets line up member by member.
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      if (x.size() != y.size()) return false;
      // Equal sizes let the end test on i cover j too.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !json_structurally_equal(i->second, j->second)) return false;
      }
      return true;
    }
    default:
      return a == b;  // null, booleans, strings (and binary values, never read from text)
  }
}

}  // namespace velk
