#pragma once
// Conversions that pass a success through and replace a failure by the plain text a command
// returns to the page. The original error is dropped.

#include <optional>
#include <string>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"

namespace velk {

// Any failure becomes `text`.
template <class T, class E>
Result<T> with_error_text(Result<T, E> result, std::string text) {
  if (result) return std::move(result).value();
  return err(std::move(text));
}

// A failure becomes message(error), e.g. vault_error_message.
template <class T, class E, class F>
Result<T> with_error_message(Result<T, E> result, F&& message) {
  if (result) return std::move(result).value();
  return err(std::string(message(result.error())));
}

// The operating system's message for an errno value ("No such file or directory").
std::string os_error_text(int code);

// Hexadecimal decoding of transaction call data: "invalid calldata hex".
Result<Bytes> invalid_calldata_error(std::optional<Bytes> decoded);

}  // namespace velk
