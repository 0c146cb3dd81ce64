/*
 * Derives secp256k1 keys from a seed by chained HMAC-SHA512: the left half of each result goes
 * into the key, the right half becomes the chain code that keys the next step. walk parses the
 * path, makes the master key and applies child_of once per step; derive_path and derive_key both
 * go through it and differ in whether the last parent's fingerprint is computed. derive_child does
 * a single step for a caller that already holds the parent. The first failing step ends the walk
 * with its error, so a key from partway down the path is never returned.
 */
#include "vault/keys/bip32.hpp"

#include <cstring>

#include "base/hash/hash.hpp"
#include "vault/crypto/kdf.hpp"

namespace velk::bip32 {
namespace {

// Here the left half is the key itself, as the master key needs; child_of adds it to the parent
// key instead.
Result<ExtendedPrivateKey> from_hmac(const crypto::SecretArray<64>& i, std::uint8_t depth, std::uint32_t parent_fp,
                                     std::uint32_t child_number) {
  auto key = crypto::Secp256k1PrivateKey::from_bytes(ByteView(i.data(), 32));
  if (!key.ok()) return err("bip32 derivation produced an invalid key");
  return ExtendedPrivateKey{std::move(key).value(), crypto::SecretKey32(ByteView(i.data() + 32, 32)), depth,
                            parent_fp, child_number};
}

// One step. `parent_public` is the parent's compressed public key, required for a non-hardened
// index and unused for a hardened one; `parent_fp` is only stored.
Result<ExtendedPrivateKey> child_of(const ExtendedPrivateKey& parent, std::uint32_t index,
                                    const crypto::CompressedPublicKey* parent_public, std::uint32_t parent_fp) {
  // Depth is stored in one byte, so a step past 255 would wrap to 0, the master key's depth.
  if (parent.depth == 0xFF) return err("bip32 depth exhausted");
  crypto::SecretArray<37> data;
  if (index >= kHardened) {
    // The zero byte fills the 32-byte private key up to the 33 bytes of a compressed public key,
    // so the index starts at offset 33 in both cases.
    data[0] = 0;
    std::memcpy(data.data() + 1, parent.key.bytes().data(), 32);
  } else {
    std::memcpy(data.data(), parent_public->data(), 33);
  }
  // Big-endian index: 0x8000002C is written as 80 00 00 2C.
  data[33] = static_cast<std::uint8_t>(index >> 24);
  data[34] = static_cast<std::uint8_t>(index >> 16);
  data[35] = static_cast<std::uint8_t>(index >> 8);
  data[36] = static_cast<std::uint8_t>(index);
  auto i = crypto::hmac_sha512(parent.chain_code.view(), data.view());
  // child key = IL + parent key (mod n); IL >= n or a zero sum makes this index unusable.
  auto child = parent.key.add_tweak(ByteView(i.data(), 32));
  if (!child.ok()) return err("bip32 derivation produced an invalid key");
  return ExtendedPrivateKey{std::move(child).value(), crypto::SecretKey32(ByteView(i.data() + 32, 32)),
                            static_cast<std::uint8_t>(parent.depth + 1), parent_fp, index};
}

// The key at the end of the path; its parent fingerprint is computed only when asked for.
Result<ExtendedPrivateKey> walk(ByteView seed, std::string_view path, bool with_fingerprint) {
  auto steps = parse_path(path);
  if (!steps) return err("invalid derivation path");
  auto key = master_key(seed);
  if (!key.ok()) return key;
  // The path "m" has no steps, so the master key comes back as it is.
  for (std::size_t s = 0; s < steps->size(); ++s) {
    const std::uint32_t step = (*steps)[s];
    const bool last = s + 1 == steps->size();
    std::optional<crypto::CompressedPublicKey> parent_public;
    // Must cover both uses below: the HMAC input of a non-hardened step and the fingerprint of the
    // last parent. For "m/44'" derive_key computes no public key here, derive_path one. Earlier
    // steps store fingerprint 0, which is not seen outside because only the last key is returned.
    if (step < kHardened || (last && with_fingerprint)) parent_public = key->key.public_key_compressed();
    const std::uint32_t parent_fp = last && with_fingerprint ? fingerprint(*parent_public) : 0;
    auto next = child_of(*key, step, parent_public ? &*parent_public : nullptr, parent_fp);
    if (!next.ok()) return next;
    key = std::move(next);
  }
  return key;
}

}  // namespace

std::uint32_t fingerprint(const crypto::CompressedPublicKey& public_key) {
  auto id = crypto::ripemd160(crypto::sha256(public_key));
  // The first four bytes of the hash, read big-endian.
  return static_cast<std::uint32_t>(id[0]) << 24 | static_cast<std::uint32_t>(id[1]) << 16 |
         static_cast<std::uint32_t>(id[2]) << 8 | id[3];
}

std::uint32_t fingerprint(const crypto::Secp256k1PrivateKey& key) { return fingerprint(key.public_key_compressed()); }

Result<ExtendedPrivateKey> master_key(ByteView seed) {
  if (seed.size() < 16 || seed.size() > 64) return err("bip32 seed must be 16 to 64 bytes");
  auto i = crypto::hmac_sha512(as_bytes("Bitcoin seed"), seed);
  return from_hmac(i, 0, 0, 0);
}

Result<ExtendedPrivateKey> derive_child(const ExtendedPrivateKey& parent, std::uint32_t index) {
  // One public key serves both the fingerprint and, for a non-hardened index, the HMAC input.
  const crypto::CompressedPublicKey parent_public = parent.key.public_key_compressed();
  return child_of(parent, index, &parent_public, fingerprint(parent_public));
}

// "m/44'/1" gives 0x8000002C and 1, and "m" an empty list. A trailing slash is refused for want of
// digits; leading zeros are accepted.
std::optional<std::vector<std::uint32_t>> parse_path(std::string_view path) {
  if (path.empty() || path[0] != 'm') return std::nullopt;
  std::vector<std::uint32_t> steps;
  std::size_t pos = 1;
  while (pos < path.size()) {
    if (path[pos] != '/') return std::nullopt;
    ++pos;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos < path.size() && path[pos] >= '0' && path[pos] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(path[pos] - '0');
      // Tested after each digit, so a long number cannot overflow value, and the top bit stays
      // free for the hardened flag.
      if (value >= kHardened) return std::nullopt;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    bool hardened = pos < path.size() && path[pos] == '\'';
    if (hardened) ++pos;
    steps.push_back(static_cast<std::uint32_t>(value) | (hardened ? kHardened : 0u));
  }
  return steps;
}

Result<ExtendedPrivateKey> derive_path(ByteView seed, std::string_view path) { return walk(seed, path, true); }

Result<crypto::Secp256k1PrivateKey> derive_key(ByteView seed, std::string_view path) {
  auto key = walk(seed, path, false);
  if (!key.ok()) return Err{key.error()};
  return std::move(key->key);
}

}  // namespace velk::bip32
