#pragma once
// The first half of a vault-swap record's authentication: the payment is the owner's signed
// vault call, its call data commits to the binding, and the authorization names the payment and
// the binding's reference.

#include <optional>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal {

// The vault call's selector: the first four bytes of every payment's call data.
inline constexpr std::uint8_t kVaultCallSelector[4] = {0xf4, 0xc6, 0xd9, 0xe0};
inline constexpr std::size_t kVaultCallDataBytes = 100;

// The call data a payment must carry for the binding: the selector, the pool as a 32-byte word
// and the amount as a 256-bit big-endian word, all taken from `call_data` once they check out,
// then the SHA-256 of the binding text. nullopt when `call_data` is not 100 bytes, does not start
// with the selector and the pool's word, or its amount word is not the binding's amount.
std::optional<Bytes> vault_call_data(ByteView call_data, const EvmVaultSwapBinding& binding);

// Success, or Corrupt.
Status<EvmVaultSwapError> verify_swap_authorization(std::string_view pay_tx, std::string_view raw_tx,
                                                    std::string_view raw_tx_sha256, const EvmVaultSwapStoredTx& tx,
                                                    const EvmVaultSwapBinding& binding,
                                                    const EvmVaultSwapAuthorization& authorization);

}  // namespace velk::swap_journal
