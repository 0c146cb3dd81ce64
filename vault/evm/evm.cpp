/*
 * Derives EVM keys and addresses from the vault secret, and signs and checks EIP-1559
 * transactions. The signing hash and the raw transaction take their first nine fields from the
 * same append function, so what is signed and what is sent cannot drift apart. The verifier parses
 * only enough of the raw bytes to extract the signature, then re-encodes the expected transaction
 * with it and demands identical bytes, before it checks signer and hash.
 */
#include "vault/evm/evm.hpp"

#include <cstring>

#include "vault/keys/bip32.hpp"

namespace velk {
namespace {

Err<VaultError> signing_error() { return Err{VaultError(VaultError::Kind::Signing)}; }

std::optional<Bytes> decode_prefixed_hex(std::string_view text) {
  // The "0x" adds two characters, so an even total means an even number of digits. An upper-case
  // "0X" is refused.
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x' || text.size() % 2 != 0) return std::nullopt;
  return from_hex(text.substr(2));
}

}  // namespace

// The account number sits in the hardened third level, and the last two levels stay 0: account 3
// is m/44'/60'/3'/0/0.
std::string eth_hd_path(std::uint32_t n) { return "m/44'/60'/" + std::to_string(n) + "'/0/0"; }

Result<crypto::Secp256k1PrivateKey, VaultError> eth_signing_key(ByteView secret, std::uint32_t n) {
  // The length alone selects the case: 32 bytes are an imported private key, any other length goes
  // to BIP-32 derivation.
  if (secret.size() == 32) {
    // A single key has no further accounts. Refusing n != 0 keeps the same address from showing up
    // under several account numbers.
    if (n != 0) return Err{VaultError(VaultError::Kind::KeyDerivation)};
    auto key = crypto::Secp256k1PrivateKey::from_bytes(secret);
    if (!key.ok()) return Err{VaultError(VaultError::Kind::KeyDerivation)};
    return std::move(key).value();
  }
  auto key = bip32::derive_key(secret, eth_hd_path(n));
  if (!key.ok()) return Err{VaultError(VaultError::Kind::KeyDerivation)};
  return std::move(key).value();
}

EvmAddress eth_address_bytes_of_key(const crypto::UncompressedPublicKey& public_key) {
  // The uncompressed form starts with a one-byte 0x04 tag, which is not part of the address hash;
  // the 64 bytes after it are X and Y.
  auto digest = crypto::keccak256(ByteView(public_key.data() + 1, 64));
  EvmAddress out{};
  std::memcpy(out.data(), digest.data() + 12, 20);
  return out;
}

std::string eth_address_of_key(const crypto::UncompressedPublicKey& public_key) {
  return "0x" + to_hex(eth_address_bytes_of_key(public_key));
}

std::string eip55_address(const EvmAddress& address) {
  const std::string lower = to_hex(address);
  // EIP-55 hashes the 40 lower-case hex characters as text, without "0x", and not the 20 address
  // bytes.
  const auto digest = crypto::keccak256(as_bytes(lower));
  std::string out = "0x";
  for (std::size_t i = 0; i < 40; ++i) {
    char c = lower[i];
    // One hash nibble per character: even positions take the high half of a byte, odd ones the low
    // half, so i = 5 reads the low half of digest[2]. A letter becomes upper case when its nibble
    // is 8 or more; decimal digits stay as they are.
    const unsigned nibble = i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 0x0F;
    if (c >= 'a' && c <= 'f' && nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

Result<std::string, VaultError> eth_address_at(ByteView secret, std::uint32_t n) {
  auto key = eth_signing_key(secret, n);
  if (!key.ok()) return Err{key.error()};
  return eip55_address(eth_address_bytes_of_key(key->public_key_uncompressed()));
}

Result<std::string, VaultError> account_eth_address(const UnlockedVault& vault) {
  return eth_address_at(vault.secret.view(), vault.active_index);
}

void append_eip1559_fields(rlp::ListWriter& list, const EvmTx& tx) {
  list.append_uint(tx.chain_id);
  list.append_uint(tx.nonce);
  list.append_uint(tx.max_priority_fee_per_gas);
  list.append_uint(tx.max_fee_per_gas);
  list.append_uint(tx.gas_limit);
  // A contract creation still writes an empty string here, which keeps the later fields in their
  // positions.
  if (tx.to) list.append_bytes(*tx.to);
  else list.append_bytes({});
  list.append_uint(tx.value);
  list.append_bytes(tx.data);
  list.append_empty_list();
}

crypto::Digest32 eip1559_signing_payload(const EvmTx& tx) {
  rlp::ListWriter list;
  append_eip1559_fields(list, tx);
  Bytes encoded = list.finish();
  crypto::Keccak256 h;
  // The type byte precedes the RLP list and is hashed with it, but is not an item of the list.
  const std::uint8_t type = 0x02;
  h.update(ByteView(&type, 1));
  h.update(encoded);
  return h.finish();
}

// RLP integers have no leading zero bytes, so r and s must be shortened before encoding: a scalar
// that starts 00 00 7F becomes 30 bytes long.
Bytes trim_scalar_zeros(const std::array<std::uint8_t, 32>& scalar) {
  std::size_t i = 0;
  while (i < scalar.size() && scalar[i] == 0) ++i;
  return Bytes(scalar.begin() + static_cast<std::ptrdiff_t>(i), scalar.end());
}

Bytes encode_signed_eip1559_tx(const EvmTx& tx, const std::array<std::uint8_t, 32>& r,
                               const std::array<std::uint8_t, 32>& s, int recovery_id) {
  rlp::ListWriter list;
  append_eip1559_fields(list, tx);
  // Only the parity of the curve point's y goes into the transaction, so recovery ids 2 and 3 are
  // written as 0 and 1.
  list.append_uint(static_cast<std::uint64_t>(recovery_id & 1));
  list.append_bytes(trim_scalar_zeros(r));
  list.append_bytes(trim_scalar_zeros(s));
  Bytes body = list.finish();
  Bytes out;
  out.reserve(body.size() + 1);
  out.push_back(0x02);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Result<SignedEvmTx, VaultError> sign_eip1559_tx(const UnlockedVault& vault, const EvmTx& tx) {
  auto key = eth_signing_key(vault.secret.view(), vault.active_index);
  if (!key.ok()) return Err{key.error()};
  auto sig = key->sign_recoverable(eip1559_signing_payload(tx));
  if (!sig.ok()) return signing_error();
  std::array<std::uint8_t, 32> r{}, s{};
  std::memcpy(r.data(), sig->rs.data(), 32);
  std::memcpy(s.data(), sig->rs.data() + 32, 32);
  Bytes raw = encode_signed_eip1559_tx(tx, r, s, sig->recovery_id);
  // The transaction hash covers the type byte and the signature too, so it differs from the hash
  // that was signed.
  auto hash = crypto::keccak256(raw);
  return SignedEvmTx{"0x" + to_hex(raw), "0x" + to_hex(hash)};
}

Status<VaultError> verify_signed_eip1559_tx(const EvmTx& expected, std::string_view raw_text,
                                            std::string_view expected_hash, std::string_view expected_signer) {
  // 1. "0x", even length, hexadecimal.
  auto raw = decode_prefixed_hex(raw_text);
  if (!raw) return signing_error();
  // 2. A type-2 envelope around an RLP list.
  if (raw->size() < 2 || (*raw)[0] != 0x02 || (*raw)[1] < 0xC0) return signing_error();
  std::size_t used = 0;
  // The used length is not tested here; bytes after the list make the re-encoding comparison in
  // step 7 fail.
  auto list = rlp::read_item(ByteView(*raw).subspan(1), used);
  if (!list || !list->is_list) return signing_error();
  // 3. Twelve items.
  auto items = rlp::read_list_items(list->payload);
  // Nine transaction fields plus y_parity, r and s, at indexes 9, 10 and 11.
  if (!items || items->size() != 12) return signing_error();
  // 4. y_parity below 4.
  const rlp::Item& parity_item = (*items)[9];
  // At most 8 bytes fit the 64-bit accumulator below without losing high bits. An empty payload is
  // valid and reads as 0, the RLP form of zero.
  if (parity_item.is_list || parity_item.payload.size() > 8) return signing_error();
  std::uint64_t parity = 0;
  for (std::uint8_t b : parity_item.payload) parity = parity << 8 | b;
  // Values 2 and 3 pass this test but not step 7, because the encoder writes only the low bit: a 3
  // would be re-encoded as 1.
  if (parity >= 4) return signing_error();
  // 5. r and s of 1 to 32 bytes, right-aligned.
  std::array<std::uint8_t, 32> r{}, s{};
  for (auto [index, out] : {std::pair{10, &r}, std::pair{11, &s}}) {
    const rlp::Item& item = (*items)[static_cast<std::size_t>(index)];
    if (item.is_list || item.payload.empty() || item.payload.size() > 32) return signing_error();
    // The size limit above keeps the offset from going negative. A 30-byte item lands at offset 2,
    // leaving two leading zeros. An item with superfluous leading zeros is accepted here, but step
    // 7 refuses it since the encoder trims them.
    std::memcpy(out->data() + 32 - item.payload.size(), item.payload.data(), item.payload.size());
  }
  // 6. A valid signature already in low-S form.
  crypto::CompactSignature rs{};
  std::memcpy(rs.data(), r.data(), 32);
  std::memcpy(rs.data() + 32, s.data(), 32);
  if (!crypto::ecdsa_signature_parses(rs) || !crypto::ecdsa_is_low_s(rs)) return signing_error();
  // 7. The expected transaction with this signature re-encodes to exactly these bytes.
  const int recovery_id = static_cast<int>(parity);
  // The nine transaction fields of the raw text are never compared one by one. This equality
  // covers them all, along with minimal RLP encoding and the absence of extra bytes.
  if (encode_signed_eip1559_tx(expected, r, s, recovery_id) != *raw) return signing_error();
  // 8. Recover the signer from the expected signing hash.
  auto public_key = crypto::ecdsa_recover(eip1559_signing_payload(expected), rs, recovery_id);
  if (!public_key) return signing_error();
  // 9. The signer's lower-case address, byte for byte.
  if (eth_address_of_key(*public_key) != expected_signer) return signing_error();
  // 10. The hash text, byte for byte.
  if ("0x" + to_hex(crypto::keccak256(*raw)) != expected_hash) return signing_error();
  return ok_status;
}

}  // namespace velk
