#include "base/common/error_text.hpp"

namespace velk {

Result<Bytes> invalid_calldata_error(std::optional<Bytes> decoded) {
  if (!decoded) return err("invalid calldata hex");
  return std::move(*decoded);
}

}  // namespace velk
