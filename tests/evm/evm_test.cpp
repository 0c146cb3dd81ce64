// EVM addresses, EIP-1559 signing (byte for byte against ethers) and the signed-transaction verifier.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/keys/fixture.hpp"
#include "vault/evm/evm.hpp"

namespace velk {
namespace {

using testing::keys_fixture;

using testing::fixture_seed_vault;
using testing::hex;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The fixture holds the numbers as decimal text. "to" carries a 0x prefix that is cut off, "data"
// has none, and a null "to" leaves the recipient unset, which means contract creation.
EvmTx tx_from(const nlohmann::json& j) {
  EvmTx tx;
  tx.chain_id = std::stoull(j["chain_id"].get<std::string>());
  tx.nonce = std::stoull(j["nonce"].get<std::string>());
  tx.max_priority_fee_per_gas = std::stoull(j["max_priority_fee_per_gas"].get<std::string>());
  tx.max_fee_per_gas = std::stoull(j["max_fee_per_gas"].get<std::string>());
  tx.gas_limit = std::stoull(j["gas_limit"].get<std::string>());
  if (!j["to"].is_null()) {
    EvmAddress to{};
    Bytes b = hex(j["to"].get<std::string>().substr(2));
    std::memcpy(to.data(), b.data(), 20);
    tx.to = to;
  }
  tx.value = std::stoull(j["value"].get<std::string>());
  tx.data = hex(j["data"].get<std::string>());
  return tx;
}

TEST(Eip55, PublishedExamples) {
  // The case of the letters is the checksum, and decoding to bytes discards it, so eip55_address
  // has to work it out again. The list holds two addresses in capitals, two in lower case and four
  // mixed.
  for (const char* addr : {"0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
                           "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
                           "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                           "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"}) {
    EvmAddress a{};
    Bytes b = hex(std::string(addr).substr(2));
    std::memcpy(a.data(), b.data(), 20);
    EXPECT_EQ(eip55_address(a), addr);
  }
  for (const auto& v : keys_fixture()["eip55"]) {
    EvmAddress a{};
    Bytes b = hex(v["lower"].get<std::string>().substr(2));
    std::memcpy(a.data(), b.data(), 20);
    EXPECT_EQ(eip55_address(a), v["checksummed"].get<std::string>());
  }
}

TEST(EvmAccounts, AddressesMatchIndependentDerivation) {
  const Bytes seed = hex(keys_fixture()["seed"]);
  for (const auto& a : keys_fixture()["accounts"]) {
    std::uint32_t n = a["index"];
    auto addr = eth_address_at(seed, n);
    ASSERT_TRUE(addr.ok());
    EXPECT_EQ(*addr, a["eth_address"].get<std::string>());
    auto key = eth_signing_key(seed, n);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(to_hex(key->bytes()), a["eth_private_key"].get<std::string>());
    EXPECT_EQ(eth_address_of_key(key->public_key_uncompressed()), lower(*addr));
  }
  auto active = account_eth_address(fixture_seed_vault(5));
  ASSERT_TRUE(active.ok());
  // The 2 is a position in the fixture's list, not an account number: the entry there belongs to
  // account 5.
  EXPECT_EQ(*active, keys_fixture()["accounts"][2]["eth_address"].get<std::string>());
  EXPECT_EQ(eth_hd_path(5), "m/44'/60'/5'/0/0");
}

TEST(EvmAccounts, ImportedKey) {
  const Bytes secret = hex(keys_fixture()["imported"]["secret"]);
  auto addr = eth_address_at(secret, 0);
  ASSERT_TRUE(addr.ok());
  EXPECT_EQ(*addr, keys_fixture()["imported"]["eth_address"].get<std::string>());
  // Account 1 fails for an imported secret, which answers for account 0. Zero and 32 bytes of 0xFF
  // are no private keys, which must lie between 1 and the curve order less one.
  for (auto bad : {eth_address_at(secret, 1), eth_address_at(Bytes(32, 0), 0), eth_address_at(Bytes(32, 0xFF), 0)}) {
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(vault_error_message(bad.error()), "key derivation failed");
  }
}

TEST(Eip1559, SignsByteForByteLikeEthers) {
  for (const auto& t : keys_fixture()["transactions"]) {
    SCOPED_TRACE(t["name"].get<std::string>());
    const EvmTx tx = tx_from(t);
    EXPECT_EQ(to_hex(eip1559_signing_payload(tx)), t["signing_hash"].get<std::string>());
    auto signed_tx = sign_eip1559_tx(fixture_seed_vault(t["account"]), tx);
    ASSERT_TRUE(signed_tx.ok());
    EXPECT_EQ(signed_tx->raw, "0x" + t["raw"].get<std::string>());
    EXPECT_EQ(signed_tx->hash, "0x" + t["hash"].get<std::string>());
    EXPECT_TRUE(verify_signed_eip1559_tx(tx, signed_tx->raw, signed_tx->hash, t["from"].get<std::string>()).ok());
    auto again = sign_eip1559_tx(fixture_seed_vault(t["account"]), tx);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->raw, signed_tx->raw);  // deterministic nonce
  }
}

TEST(Eip1559, EncodingEdgeCases) {
  EvmTx transfer;
  transfer.chain_id = 1;
  // A recipient of 20 zero bytes is still a recipient: it is written as 0x94 (0x80 + 20) and the
  // bytes, unlike the missing one further down.
  transfer.to = EvmAddress{};
  rlp::ListWriter list;
  append_eip1559_fields(list, transfer);
  // chain 1, then zero nonce, fees, gas as 0x80; the 20-byte recipient; value 0x80, data 0x80, access list 0xC0.
  Bytes expect = {0xD8, 0x01, 0x80, 0x80, 0x80, 0x80, 0x94};
  expect.insert(expect.end(), 20, 0);
  expect.insert(expect.end(), {0x80, 0x80, 0xC0});
  // Replaces the first byte with the real list header: the 29 bytes after it give 0xC0 + 29 =
  // 0xDD. This one-byte form holds up to 55 bytes.
  expect[0] = static_cast<std::uint8_t>(0xC0 + expect.size() - 1);
  EXPECT_EQ(to_hex(list.finish()), to_hex(expect));

  EvmTx creation;
  rlp::ListWriter c;
  append_eip1559_fields(c, creation);
  // 0xC9 announces nine one-byte items: chain id, nonce, two fees, gas, the missing recipient,
  // value and data as 0x80, then the empty access list as 0xC0.
  EXPECT_EQ(to_hex(c.finish()), "c980808080808080" "80c0");

  std::array<std::uint8_t, 32> scalar{};
  EXPECT_TRUE(trim_scalar_zeros(scalar).empty());
  // Just the one zero byte before the 7 is dropped; the zeros after it belong to the number, so 31
  // bytes stay.
  scalar[1] = 7;
  EXPECT_EQ(trim_scalar_zeros(scalar).size(), 31u);
}

// A raw transaction assembled from parts, to build malformed variants.
std::string assemble(const EvmTx& tx, ByteView parity, ByteView r, ByteView s, bool drop_s = false,
                     bool extra_item = false, std::uint8_t type = 0x02) {
  // Nine transaction fields and three signature parts make twelve items; drop_s gives eleven and
  // extra_item thirteen. The list header is computed to fit, so in those variants just the count
  // is wrong.
  rlp::ListWriter list;
  append_eip1559_fields(list, tx);
  list.append_bytes(parity);
  list.append_bytes(r);
  if (!drop_s) list.append_bytes(s);
  if (extra_item) list.append_bytes({});
  Bytes body = list.finish();
  Bytes raw = {type};
  raw.insert(raw.end(), body.begin(), body.end());
  return "0x" + to_hex(raw);
}

class Eip1559Verify : public ::testing::Test {
 protected:
  const nlohmann::json& find(const std::string& name) {
    for (const auto& t : keys_fixture()["transactions"])
      if (t["name"] == name) return t;
    throw std::runtime_error("no fixture transaction " + name);
  }
  bool verifies(const EvmTx& tx, const std::string& raw, const std::string& hash, const std::string& from) {
    auto r = verify_signed_eip1559_tx(tx, raw, hash, from);
    if (!r.ok()) {
      EXPECT_EQ(vault_error_message(r.error()), "could not build or sign the transaction");
    }
    return r.ok();
  }
};

TEST_F(Eip1559Verify, RefusalsInOrder) {
  const auto& t = find("transfer");
  const EvmTx tx = tx_from(t);
  const std::string raw = "0x" + t["raw"].get<std::string>();
  const std::string hash = "0x" + t["hash"].get<std::string>();
  const std::string from = t["from"];
  const Bytes r = hex(t["r"]), s = hex(t["s"]);
  // Parity is an RLP integer, so 0 is written as no bytes at all and 1 as the byte 1.
  const Bytes parity = t["y_parity"] == 0 ? Bytes{} : Bytes{1};
  ASSERT_TRUE(verifies(tx, raw, hash, from));
  // Shows that assemble() rebuilds the signed bytes exactly, so a variant below differs by its
  // stated change alone.
  ASSERT_EQ(assemble(tx, parity, r, s), raw);

  Bytes high_s(32);  // n - s, with the parity flipped: the same signature in high-S form
  static const std::uint8_t n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                     0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
  // Pads s on the left to 32 bytes, so its bytes line up with those of n; an s of 31 bytes gets
  // one zero in front.
  Bytes s32(32 - s.size(), 0);
  s32.insert(s32.end(), s.begin(), s.end());
  for (int i = 31, borrow = 0; i >= 0; --i) {
    // Works from the last byte up. If s ended in 0x42, 0x41 - 0x42 = -1 would be written as 255
    // with a borrow of 1.
    int d = n[i] - s32[static_cast<std::size_t>(i)] - borrow;
    borrow = d < 0;
    high_s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  const Bytes flipped = parity.empty() ? Bytes{1} : Bytes{};
  // The raw transaction stays validly signed here; it is refused because it does not say what the
  // caller expected.
  EvmTx other_nonce = tx;
  other_nonce.nonce += 1;
  std::string upper_hex = raw;
  for (std::size_t i = 2; i < upper_hex.size(); ++i)
    upper_hex[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper_hex[i])));

  struct Case {
    const char* name;
    std::string raw;
    EvmTx tx;
    std::string from;
    std::string hash;
    bool ok;
  };
  const std::string checksummed = keys_fixture()["accounts"][0]["eth_address"];
  // Digit case is treated differently by field: capitals in the raw hex decode to the same bytes
  // and pass, while the hash and the signer must be in lower case. In "0x0280" the type is right
  // but 0x80 opens an empty string, not a list.
  const Case cases[] = {
      {"empty text", "", tx, from, hash, false},
      {"no prefix", raw.substr(2), tx, from, hash, false},
      {"capital prefix", "0X" + raw.substr(2), tx, from, hash, false},
      {"odd length", raw + "0", tx, from, hash, false},
      {"not hex", raw.substr(0, raw.size() - 2) + "zz", tx, from, hash, false},
      {"upper-case hex digits decode", upper_hex, tx, from, hash, true},
      {"no bytes", "0x", tx, from, hash, false},
      {"legacy type byte", assemble(tx, parity, r, s, false, false, 0x01), tx, from, hash, false},
      {"not a list", "0x0280", tx, from, hash, false},
      {"eleven items", assemble(tx, parity, r, s, true), tx, from, hash, false},
      {"thirteen items", assemble(tx, parity, r, s, false, true), tx, from, hash, false},
      {"y parity 4", assemble(tx, Bytes{4}, r, s), tx, from, hash, false},
      {"y parity 3", assemble(tx, Bytes{3}, r, s), tx, from, hash, false},
      {"r of 33 bytes", assemble(tx, parity, [&] { Bytes x = {0}; x.insert(x.end(), r.begin(), r.end()); return x; }(), s), tx, from, hash, false},
      {"empty s", assemble(tx, parity, r, {}), tx, from, hash, false},
      {"high s", assemble(tx, flipped, r, high_s), tx, from, hash, false},
      {"trailing byte", raw + "00", tx, from, hash, false},
      {"other field value", raw, other_nonce, from, hash, false},
      {"checksummed signer", raw, tx, checksummed, hash, false},
      {"other signer", raw, tx, lower(keys_fixture()["accounts"][1]["eth_address"].get<std::string>()), hash, false},
      {"upper-case hash", raw, tx, from, "0x" + [&] { std::string h = hash.substr(2); for (auto& c : h) c = static_cast<char>(std::toupper(c)); return h; }(), false},
      {"other hash", raw, tx, from, "0x" + std::string(64, '0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(verifies(c.tx, c.raw, c.hash, c.from), c.ok) << c.name;
  // Confirms that the checksummed signer is the same address, so its case above failed for the
  // letters alone.
  EXPECT_EQ(lower(checksummed), from);
}

TEST_F(Eip1559Verify, ShortRIsWrittenWith31BytesAndRefusedWhenPadded) {
  const auto& t = find("short r");
  const EvmTx tx = tx_from(t);
  const Bytes r = hex(t["r"]), s = hex(t["s"]);
  // r begins with a zero byte here. RLP integers carry no leading zeros, so the signed transaction
  // holds 31 bytes of r.
  ASSERT_EQ(r[0], 0);
  const Bytes parity = t["y_parity"] == 0 ? Bytes{} : Bytes{1};
  const std::string raw = "0x" + t["raw"].get<std::string>();
  const std::string hash = "0x" + t["hash"].get<std::string>();
  EXPECT_EQ(assemble(tx, parity, Bytes(r.begin() + 1, r.end()), s), raw);
  EXPECT_TRUE(verifies(tx, raw, hash, t["from"]));
  const std::string padded = assemble(tx, parity, r, s);
  // The hash is computed anew over the padded bytes; otherwise the mismatch would refuse them and
  // the padding rule would go untested.
  EXPECT_FALSE(verifies(tx, padded, "0x" + to_hex(crypto::keccak256(hex(padded.substr(2)))), t["from"]));
}

TEST_F(Eip1559Verify, ParityOneVerifiesAndThreeDoesNot) {
  const auto& t = find("y parity 1");
  const EvmTx tx = tx_from(t);
  const std::string raw = "0x" + t["raw"].get<std::string>();
  EXPECT_TRUE(verifies(tx, raw, "0x" + t["hash"].get<std::string>(), t["from"]));
  const std::string three = assemble(tx, Bytes{3}, hex(t["r"]), hex(t["s"]));
  // Again with a matching hash, so it is the parity value 3 that is refused.
  EXPECT_FALSE(verifies(tx, three, "0x" + to_hex(crypto::keccak256(hex(three.substr(2)))), t["from"]));
}

TEST_F(Eip1559Verify, EveryTruncationAndByteFlipIsRefused) {
  const auto& t = find("contract call");
  const EvmTx tx = tx_from(t);
  const Bytes raw = hex(t["raw"]);
  const std::string hash = "0x" + t["hash"].get<std::string>();
  // Starts at length 0, a bare 0x, and stops one byte short of the whole transaction.
  for (std::size_t len = 0; len < raw.size(); ++len)
    EXPECT_FALSE(verifies(tx, "0x" + to_hex(ByteView(raw).first(len)), hash, t["from"])) << len;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A new copy for each position, so exactly one bit differs from the signed bytes, whether it
    // falls in the type, a length, a field or the signature.
    Bytes bad = raw;
    bad[i] ^= 0x01;
    EXPECT_FALSE(verifies(tx, "0x" + to_hex(bad), hash, t["from"])) << i;
  }
}

TEST(Keccak256CrossCheck, LengthsAroundTheRateMatchNoble) {
  for (const auto& k : keys_fixture()["keccak"]) {
    const std::size_t len = k["len"];
    Bytes data(len);
    // The fixture's digests are of this same pattern: 7, 38, 69 and so on, wrapping at 256, so
    // index 9 gives 286 - 256 = 30. The rate of Keccak-256 is 136 bytes, where the padding moves
    // into a block of its own.
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>((i * 31 + 7) & 0xff);
    EXPECT_EQ(to_hex(keccak256(data)), k["digest"].get<std::string>()) << len;
  }
}

}  // namespace
}  // namespace velk
