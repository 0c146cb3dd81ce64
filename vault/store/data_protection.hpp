#pragma once
// What the vault needs of the operating system's data protection: protect / unprotect a small
// secret under the current user or this machine, bound to caller-given entropy, and the
// machine identity the device binding is checked against. The platform layer implements it;
// the vault only ever sees this interface.

#include <cstddef>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"

namespace velk::protect {

enum class Scope { User, Machine };

enum class ProtectError {
  Unavailable,  // the user key or machine key cannot open it, or cannot be had at all
  Malformed,    // input or output outside 1 to 65,536 bytes
};

inline constexpr std::size_t kMaxProtectedSize = 65536;

class DataProtection {
 public:
  virtual ~DataProtection() = default;

  // User scope may create the user's protection key on first use.
  virtual Result<Bytes, ProtectError> protect(ByteView data, ByteView entropy, Scope scope) const = 0;
  virtual Result<Bytes, ProtectError> unprotect(ByteView blob, ByteView entropy) const = 0;

  // The machine identity bytes; empty when the machine has none that can be read.
  virtual Bytes machine_identity() const = 0;
};

}  // namespace velk::protect
