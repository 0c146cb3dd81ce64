// BIP-39 word list and mnemonics, BIP-32 derivation and bech32 against published vectors.

#include <gtest/gtest.h>

#include "tests/keys/fixture.hpp"
#include "base/hash/hash.hpp"
#include "vault/keys/bech32.hpp"
#include "vault/keys/bip32.hpp"
#include "vault/keys/bip39.hpp"

namespace velk {
namespace {

using testing::keys_fixture;

using testing::hex;

TEST(Bip39WordList, PinsCountOrderAndEnds) {
  const auto& words = bip39::english_words();
  ASSERT_EQ(words.size(), 2048u);
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words[1], "ability");
  EXPECT_EQ(words[1024], "length");
  EXPECT_EQ(words.back(), "zoo");
  // Each word is followed by a newline, the last one included, because the digest below covers the
  // list as text with one word per line. Leaving off the final newline would change the hash.
  std::string joined;
  for (auto w : words) {
    joined.append(w);
    joined.push_back('\n');
  }
  // SHA-256 of the published english.txt
  EXPECT_EQ(crypto::sha256_hex(as_bytes(joined)), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  // Indices count from 0, so the last of 2048 words is 2047. The lookup wants the exact word:
  // neither another letter case nor a prefix such as "abando" matches.
  EXPECT_EQ(bip39::word_index("zoo"), 2047);
  EXPECT_FALSE(bip39::word_index("Zoo").has_value());
  EXPECT_FALSE(bip39::word_index("abando").has_value());
}

// Runs each fixture entry through the whole chain: entropy to words, words to canonical form,
// canonical form to seed. No passphrase is given here; the next test covers that case.
TEST(Bip39, EntropyToWordsAndSeedMatchIndependentImplementations) {
  for (const auto& v : keys_fixture()["bip39"]) {
    auto words = bip39::mnemonic_from_entropy(hex(v["entropy"]));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->view(), v["words"].get<std::string>());
    auto canonical = bip39::canonical_mnemonic(words->view());
    ASSERT_TRUE(canonical.has_value()) << v["words"];
    EXPECT_EQ(to_hex(bip39::mnemonic_to_seed(canonical->view()).view()), v["seed"].get<std::string>());
  }
}

TEST(Bip39, TrezorVectorWithPassphrase) {
  // BIP-39 mixes the passphrase into the salt of the key stretching, so the same twelve words give
  // a different seed without it.
  auto seed = bip39::mnemonic_to_seed(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "TREZOR");
  EXPECT_EQ(to_hex(seed.view()),
            "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04");
}

TEST(Bip39, RefusesBadEntropySizes) {
  // BIP-39 allows 16 to 32 bytes in steps of four. 12 and 36 are multiples of four just outside
  // that range, 15 and 17 sit either side of the lower bound, and 0 is the empty input.
  for (std::size_t n : {0u, 12u, 15u, 17u, 36u}) EXPECT_FALSE(bip39::mnemonic_from_entropy(Bytes(n, 1))) << n;
}

TEST(Bip39, NfkdDecomposesCompatibilityForms) {
  auto out = bip39::nfkd("\xEF\xAC\x81");  // U+FB01 LATIN SMALL LIGATURE FI
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->view(), "fi");
  // The literal is split because a hex escape takes in every hex digit that follows; joined up,
  // the "b" would become part of \x80.
  auto space = bip39::nfkd("a\xE3\x80\x80" "b");  // U+3000 IDEOGRAPHIC SPACE becomes a plain space
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->view(), "a b");
  EXPECT_FALSE(bip39::nfkd("\xC3").has_value());  // truncated UTF-8
}

// Appends the first four bytes of a double SHA-256, then converts the whole to base 58 by repeated
// long division, producing digits from the right. The bytes {1, 0}, which are 256, leave remainder
// 24 ("R") and quotient {4}; the next pass leaves 4 ("5"), giving "5R".
std::string base58check(const Bytes& payload) {
  static const char* alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  Bytes data = payload;
  auto check = crypto::sha256(crypto::sha256(data));
  data.insert(data.end(), check.begin(), check.begin() + 4);
  std::string out;
  Bytes num = data;
  while (!num.empty()) {
    int rem = 0;
    Bytes next;
    for (auto b : num) {
      int acc = rem * 256 + b;
      // Leading zero quotients are dropped so that num shrinks and the outer loop ends. Zeros
      // after the first non-zero digit are kept, since they hold a place.
      if (!next.empty() || acc / 58 != 0) next.push_back(static_cast<std::uint8_t>(acc / 58));
      rem = acc % 58;
    }
    out.insert(out.begin(), alphabet[rem]);
    num = next;
  }
  // Division loses leading zero bytes, so base58check writes each one as a "1". The payloads from
  // xprv start with 0x04 and gain none.
  for (auto b : data) {
    if (b != 0) break;
    out.insert(out.begin(), '1');
  }
  return out;
}

// Serialises the key in the BIP-32 layout: 4 version bytes, depth, parent fingerprint, child
// number, 32-byte chain code and 33 key bytes, 78 in all before the checksum. Comparing this text
// therefore checks every field of the derived key at once.
std::string xprv(const bip32::ExtendedPrivateKey& k) {
  Bytes p = {0x04, 0x88, 0xAD, 0xE4, k.depth};
  // The shifts 24, 16, 8, 0 write the number big-endian, and the cast keeps the low byte. In the
  // next loop, child 44' (0x8000002C) comes out as 80 00 00 2C.
  for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<std::uint8_t>(k.parent_fingerprint >> s));
  for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<std::uint8_t>(k.child_number >> s));
  p.insert(p.end(), k.chain_code.view().begin(), k.chain_code.view().end());
  // The zero pads the 32-byte private key to the 33 bytes that a compressed public key takes in
  // the same field.
  p.push_back(0);
  p.insert(p.end(), k.key.bytes().begin(), k.key.bytes().end());
  return base58check(p);
}

TEST(Bip32, PublishedVectorsOneToThree) {
  const auto& vectors = keys_fixture()["bip32"];
  ASSERT_EQ(vectors.size(), 3u);
  // Vector 1's master key as BIP-32 publishes it, so the fixture itself is pinned too.
  EXPECT_EQ(vectors[0]["keys"][0]["xprv"],
            "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi");
  for (const auto& v : vectors) {
    for (const auto& k : v["keys"]) {
      auto key = bip32::derive_path(hex(v["seed"]), k["path"].get<std::string>());
      ASSERT_TRUE(key.ok()) << k["path"];
      EXPECT_EQ(xprv(*key), k["xprv"].get<std::string>()) << v["seed"] << " " << k["path"];
    }
  }
}

// derive_child level by level (each carrying its own parent's fingerprint) and derive_key's bare
// key land on the same keys as the vectors.
TEST(Bip32, ChildStepsAndBareKeyMatchVectors) {
  for (const auto& v : keys_fixture()["bip32"]) {
    const Bytes seed = hex(v["seed"]);
    for (const auto& k : v["keys"]) {
      const std::string path = k["path"];
      const auto steps = bip32::parse_path(path);
      ASSERT_TRUE(steps.has_value()) << path;
      // Every path restarts from the master key, so an error in one path cannot carry over into
      // the next. A path without steps leaves the master key itself to be compared.
      auto key = bip32::master_key(seed);
      ASSERT_TRUE(key.ok());
      for (std::uint32_t step : *steps) {
        key = bip32::derive_child(*key, step);
        ASSERT_TRUE(key.ok()) << path;
      }
      EXPECT_EQ(xprv(*key), k["xprv"].get<std::string>()) << path;
      auto bare = bip32::derive_key(seed, path);
      ASSERT_TRUE(bare.ok()) << path;
      // derive_key returns the private key without chain code, depth or fingerprint, so only the
      // key bytes can be compared.
      EXPECT_EQ(to_hex(bare->bytes()), to_hex(key->key.bytes())) << path;
    }
  }
  // Each call has one fault: a well-sized seed with a malformed path, then a good path with a seed
  // one byte too short.
  EXPECT_FALSE(bip32::derive_key(Bytes(64, 1), "m/0x").ok());
  EXPECT_FALSE(bip32::derive_key(Bytes(15, 1), "m/0").ok());
}

TEST(Bip32, PathParsing) {
  auto p = bip32::parse_path("m/44'/118'/5'/0/0");
  ASSERT_TRUE(p.has_value());
  // A hardened step is the index with BIP-32's top bit set, so 44' becomes 0x8000002C. That bit is
  // why 2147483648 (2^31) is refused below as a plain index.
  EXPECT_EQ(*p, (std::vector<std::uint32_t>{44 | bip32::kHardened, 118 | bip32::kHardened, 5 | bip32::kHardened, 0, 0}));
  EXPECT_TRUE(bip32::parse_path("m").has_value());
  for (const char* bad : {"", "n/0", "m/", "m//0", "m/0/", "m/2147483648", "m/-1", "m/0''", "m/0x", "/0", "m0"})
    EXPECT_FALSE(bip32::parse_path(bad).has_value()) << bad;
}

TEST(Bip32, SeedSizeLimits) {
  // BIP-32 seeds run from 16 to 64 bytes with both ends included, so each bound is tried on either
  // side.
  EXPECT_FALSE(bip32::master_key(Bytes(15, 1)).ok());
  EXPECT_TRUE(bip32::master_key(Bytes(16, 1)).ok());
  EXPECT_TRUE(bip32::master_key(Bytes(64, 1)).ok());
  EXPECT_FALSE(bip32::master_key(Bytes(65, 1)).ok());
}

TEST(Bech32, Bip173ValidChecksums) {
  for (std::string s : {"A12UEL5L", "a12uel5l",
                        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
                        "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                        "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
                        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w", "?1ezyfcl"}) {
    auto d = bech32::decode5(s);
    ASSERT_TRUE(d.has_value()) << s;
    // Encoding gives lower case whatever the input used, so the result is compared with a lowered
    // copy of the input.
    auto again = bech32::encode5(d->hrp, d->data);
    ASSERT_TRUE(again.has_value()) << s;
    std::string lower = s;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(*again, lower);
    // Picks "q", or "p" when the last character already is "q", so the string really changes. The
    // bech32 checksum detects any single wrong character.
    lower[lower.size() - 1] = lower.back() == 'q' ? 'p' : 'q';
    EXPECT_FALSE(bech32::decode5(lower).has_value()) << lower;
  }
}

TEST(Bech32, Bip173InvalidStrings) {
  // The first three strings are joined at run time because a hex escape would otherwise take in
  // the "1" that follows it as another digit.
  const std::string cases[] = {
      std::string("\x20") + "1nwldj5",  // HRP character out of range
      std::string("\x7f") + "1axkwrx",
      std::string("\x80") + "1eym55h",
      "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx",  // HRP too long
      "pzry9x0s0muk",                  // no separator
      "1pzry9x0s0muk",                 // empty HRP
      "x1b4n0q5v",                     // invalid data character
      "li1dgmt3",                      // checksum too short
      std::string("de1lg7wt") + "\xff",  // invalid character in checksum
      "A1G7SGD8",                      // checksum made with the upper-case HRP
      "10a06t8",                       // empty HRP
      "1qzzfhee",                      // empty HRP
      "a12UEL5L",                      // mixed case
  };
  for (const auto& s : cases) EXPECT_FALSE(bech32::decode5(s).has_value()) << s;
}

TEST(Bech32, EightBitConversionPadding) {
  // BIP-173 segwit example's data part carries a version byte, so its 8-bit form does not convert;
  // a Cosmos address round-trips.
  Bytes id(20, 0xAB);
  // 20 bytes are 160 bits, exactly 32 groups of five, so this round trip needs no padding.
  auto text = bech32::encode("velk", id);
  ASSERT_TRUE(text.has_value());
  auto back = bech32::decode(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->hrp, "velk");
  EXPECT_EQ(back->data, id);
  // Non-zero padding bits are refused.
  std::vector<std::uint8_t> five = {31};
  // encode5 takes five-bit values as they are, so a lone 31 gets a valid checksum. Only the
  // regrouping into bytes can refuse it: five bits fill no byte, and here they are all ones.
  auto odd = bech32::encode5("velk", five);
  ASSERT_TRUE(odd.has_value());
  EXPECT_FALSE(bech32::decode(*odd).has_value());
}

}  // namespace
}  // namespace velk
