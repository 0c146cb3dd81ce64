/*
 * Turns errno values into system messages and a missing decoding result into a fixed error text.
 */
#include "base/common/error_text.hpp"

#include <system_error>

namespace velk {

std::string os_error_text(int code) { return std::system_category().message(code); }

Result<Bytes> invalid_calldata_error(std::optional<Bytes> decoded) {
  if (!decoded) return err("invalid calldata hex");
  return std::move(*decoded);
}

}  // namespace velk
