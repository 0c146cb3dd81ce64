#pragma once
// EVM accounts and EIP-1559 transactions: keys at m/44'/60'/n'/0/0 (or the imported key for
// account 0), EIP-55 addresses, the signing hash, the signed raw transaction and its verifier.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/keccak.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/rlp.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk {

using EvmAddress = std::array<std::uint8_t, 20>;

// The EIP-1559 transaction the vault signs. The access list is always empty.
struct EvmTx {
  std::uint64_t chain_id = 0;
  std::uint64_t nonce = 0;
  std::uint64_t max_priority_fee_per_gas = 0;
  std::uint64_t max_fee_per_gas = 0;
  std::uint64_t gas_limit = 0;
  std::optional<EvmAddress> to;  // absent for a contract creation
  std::uint64_t value = 0;
  Bytes data;

  friend bool operator==(const EvmTx&, const EvmTx&) = default;
};

struct SignedEvmTx {
  std::string raw;   // "0x" + lower-case hex of the raw transaction
  std::string hash;  // "0x" + lower-case hex of its Keccak-256
};

using crypto::keccak256;

// "m/44'/60'/n'/0/0"
std::string eth_hd_path(std::uint32_t n);

// Account n's key; KeyDerivation for an imported key asked for n != 0, an invalid scalar or a
// failed derivation.
Result<crypto::Secp256k1PrivateKey, VaultError> eth_signing_key(ByteView secret, std::uint32_t n);

// "0x" + 40 hex digits in EIP-55 mixed case.
Result<std::string, VaultError> eth_address_at(ByteView secret, std::uint32_t n);
// eth_address_at of the open vault's selected account.
Result<std::string, VaultError> account_eth_address(const UnlockedVault& vault);

// Last 20 bytes of Keccak-256 of X || Y.
EvmAddress eth_address_bytes_of_key(const crypto::UncompressedPublicKey& public_key);
// "0x" + 40 lower-case hex digits.
std::string eth_address_of_key(const crypto::UncompressedPublicKey& public_key);
// The EIP-55 mixed-case text of an address.
std::string eip55_address(const EvmAddress& address);

// Appends chain_id, nonce, the two fees, gas_limit, to, value, data and the empty access list.
void append_eip1559_fields(rlp::ListWriter& list, const EvmTx& tx);
// Keccak-256(0x02 || rlp([nine fields])).
crypto::Digest32 eip1559_signing_payload(const EvmTx& tx);
// 0x02 || rlp([nine fields, y_parity, r, s]); y_parity is the recovery id's low bit.
Bytes encode_signed_eip1559_tx(const EvmTx& tx, const std::array<std::uint8_t, 32>& r,
                               const std::array<std::uint8_t, 32>& s, int recovery_id);
// The scalar from its first non-zero byte on (empty when all bytes are zero).
Bytes trim_scalar_zeros(const std::array<std::uint8_t, 32>& scalar);

// Signs with the selected account's key.
Result<SignedEvmTx, VaultError> sign_eip1559_tx(const UnlockedVault& vault, const EvmTx& tx);

// Succeeds only when raw_text is exactly the signed form of `expected`, by the signer whose
// lower-case address is expected_signer, with the given hash text. Every refusal is Signing.
Status<VaultError> verify_signed_eip1559_tx(const EvmTx& expected, std::string_view raw_text,
                                            std::string_view expected_hash, std::string_view expected_signer);

}  // namespace velk
