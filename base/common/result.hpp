#pragma once
// A value or an error, for operations whose failures are part of their contract.
// Errors are plain values (usually a message text or an error enumeration); nothing here throws.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velk {

template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> err(std::string text) { return Err<std::string>{std::move(text)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F>>>
  Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Result<void>: success carries nothing.
struct Ok {};
template <class E = std::string>
using Status = Result<Ok, E>;
inline constexpr Ok ok_status{};

}  // namespace velk
