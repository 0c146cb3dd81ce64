// Standard vectors for the primitive wrappers, and the failure paths that callers rely on.

#include <gtest/gtest.h>

#include <string>

#include "vault/crypto/aead.hpp"
#include "vault/crypto/ed25519.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/kdf.hpp"
#include "vault/crypto/keccak.hpp"
#include "vault/crypto/random.hpp"
#include "vault/crypto/secp256k1.hpp"

namespace velk::crypto {
namespace {

// Decodes the hex of a test vector. EXPECT_TRUE records a bad literal but does not stop the test,
// so an empty buffer is returned instead of reading an absent value.
Bytes hex(std::string_view h) {
  auto b = from_hex(h);
  EXPECT_TRUE(b.has_value()) << h;
  return b.value_or(Bytes{});
}
// Round brackets pick the count-and-value constructor; braces would be read as a list of elements.
Bytes repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

TEST(Ripemd160, StandardVectors) {
  // An empty message still goes through one whole block of padding, so this row exercises the
  // padding alone.
  EXPECT_EQ(to_hex(ripemd160(as_bytes(""))), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
  EXPECT_EQ(to_hex(ripemd160(as_bytes("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(Hmac, Rfc4231Case2) {
  // The 4-byte key is shorter than both blocks, so it is zero-filled to 64 bytes for SHA-256 and
  // to 128 for SHA-512.
  EXPECT_EQ(to_hex(hmac_sha256(as_bytes("Jefe"), as_bytes("what do ya want for nothing?")).view()),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(to_hex(hmac_sha512(as_bytes("Jefe"), as_bytes("what do ya want for nothing?")).view()),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
            "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
}

// Keys around the block sizes (64 bytes for SHA-256, 128 for SHA-512): longer keys are hashed
// first, shorter ones zero-filled. Expected values from RFC 4231 case 6 and Python's hmac.
TEST(Hmac, KeysAroundTheBlockSize) {
  // One key and message with the expected tag of each hash, so a row tests both block sizes. A
  // 131-byte key is longer than both blocks; a 128-byte key is hashed first for SHA-256 but
  // exactly fills the SHA-512 block; an empty key becomes a block of zeros.
  struct Case {
    Bytes key;
    std::string data;
    const char* sha256;
    const char* sha512;
  };
  const Case cases[] = {
      {repeat(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {repeat(0xaa, 128), std::string(300, 'x'), "4d924b1c6c0f0779ab229d7b658fe2f32b518144a2a664e145761044003dbe80",
       "cf0f1a5d047470cf823ecaf314b5a166a3955b09a166e055def2f58536040879"
       "0d2e4e6be56458ba005ebdc612e37f34b077f2250410904bdf7c677fa49e03c8"},
      {{}, "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad",
       "b936cee86c9f87aa5d3c6f2e84cb5a4239a5fe50480a6ec66b70ab5b1f4ac673"
       "0c6c515421b327ec1d69402e53dfb49ad7381eb067b338fd7b0cb22247225d47"},
  };
  for (const auto& c : cases) {
    // The key length is printed to identify the failing row: 131, 128 or 0.
    EXPECT_EQ(to_hex(hmac_sha256(c.key, as_bytes(c.data)).view()), c.sha256) << c.key.size();
    EXPECT_EQ(to_hex(hmac_sha512(c.key, as_bytes(c.data)).view()), c.sha512) << c.key.size();
  }
}

TEST(Hkdf, Rfc5869Vectors) {
  struct Case {
    const char* name;
    Bytes ikm;
    // Keeps an absent salt apart from a present but empty one. Both must give the same output: RFC
    // 5869 replaces a missing salt with 32 zero bytes, and HMAC zero-fills an empty key to the
    // same block.
    std::optional<Bytes> salt;
    Bytes info;
    // The rows ask for 42 bytes, which is one full 32-byte expand block and 10 bytes of a second,
    // so chaining and truncation are both covered.
    std::size_t len;
    const char* okm;
  };
  const Case cases[] = {
      {"basic", repeat(0x0b, 22), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"no salt, no info", repeat(0x0b, 22), std::nullopt, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
      {"empty salt means no salt", repeat(0x0b, 22), Bytes{}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    // Assigned only when the row has a salt, so the missing one reaches the function as nullopt
    // and the empty one as a present view of length 0. The view borrows from the row, which
    // outlives the call.
    std::optional<ByteView> salt;
    if (c.salt) salt = ByteView(*c.salt);
    auto okm = hkdf_sha256(salt, c.ikm, c.info, c.len);
    ASSERT_TRUE(okm.ok()) << c.name;
    EXPECT_EQ(to_hex(okm->view()), c.okm) << c.name;
  }
}

TEST(Hkdf, EmptyInputKeyMaterialWorks) {
  // The machine identity is often empty: extract = HMAC(zeros, ""), expand T(1) = HMAC(prk, info || 1).
  auto okm = hkdf_sha256(std::nullopt, {}, as_bytes("label"), 32);
  ASSERT_TRUE(okm.ok());
  // Repeats the derivation by hand with the HMAC tested above. The 32 bytes asked for are exactly
  // one expand block, so the output is the whole of T(1) and needs no truncation.
  Bytes zeros(32, 0);
  auto prk = hmac_sha256(zeros, {});
  Bytes block = {'l', 'a', 'b', 'e', 'l', 0x01};
  EXPECT_EQ(to_hex(okm->view()), to_hex(hmac_sha256(prk.view(), block).view()));
}

// The expand step numbers its blocks with a single byte, so at most 255 blocks of 32 bytes exist:
// 8160 is the longest output accepted and 8161 is refused. A length of zero is an error too, not
// an empty key.
TEST(Hkdf, RefusesLengthsOutOfRange) {
  EXPECT_FALSE(hkdf_sha256(std::nullopt, as_bytes("k"), {}, 0).ok());
  EXPECT_FALSE(hkdf_sha256(std::nullopt, as_bytes("k"), {}, 255 * 32 + 1).ok());
  EXPECT_TRUE(hkdf_sha256(std::nullopt, as_bytes("k"), {}, 255 * 32).ok());
}

TEST(Pbkdf2, HmacSha512Vectors) {
  // With 64 bytes of output, one SHA-512 block is enough, and with one iteration the result is
  // that first HMAC unchanged.
  auto one = pbkdf2_hmac_sha512(as_bytes("password"), as_bytes("salt"), 1, 64);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(to_hex(one->view()),
            "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
            "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
  // The second iteration XORs another HMAC into the first, so a wrapper that ignored the count
  // would return the previous vector here.
  auto two = pbkdf2_hmac_sha512(as_bytes("password"), as_bytes("salt"), 2, 64);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(to_hex(two->view()),
            "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53c"
            "f76cab2868a39b9f7840edce4fef5a82be67335c77a6068e04112754f27ccf4e");
  // Zero iterations must come back as an error, never as a key.
  EXPECT_FALSE(pbkdf2_hmac_sha512(as_bytes("p"), as_bytes("s"), 0, 64).ok());
}

TEST(Argon2id, Rfc9106VectorWithSecretAndAssociatedData) {
  Argon2idParams p;
  // Argon2 needs at least 8 KiB for each lane, so 32 KiB is the smallest memory that 4 lanes
  // allow.
  p.memory_kib = 32;
  p.passes = 3;
  p.lanes = 4;
  p.out_len = 32;
  // Password, salt, secret and associated data differ in fill byte and length, so passing two of
  // them in the wrong order would change the tag.
  auto tag = argon2id(repeat(0x01, 32), repeat(0x02, 16), repeat(0x03, 8), repeat(0x04, 12), p);
  ASSERT_TRUE(tag.ok()) << tag.error();
  EXPECT_EQ(to_hex(tag->view()), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, SecretChangesTheOutputAndBadParametersFail) {
  Argon2idParams p;
  p.memory_kib = 64;
  p.passes = 1;
  // These two calls differ only in the 32-byte secret, so different outputs show that it really
  // enters the hash.
  auto a = argon2id(as_bytes("pw"), repeat(7, 16), {}, {}, p);
  auto b = argon2id(as_bytes("pw"), repeat(7, 16), repeat(9, 32), {}, p);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(to_hex(a->view()), to_hex(b->view()));
  EXPECT_FALSE(argon2id(as_bytes("pw"), repeat(7, 4), {}, {}, p).ok());  // salt too short
  // The salt goes back to 16 bytes below, which leaves the zero pass count as the only reason for
  // the refusal.
  p.passes = 0;
  EXPECT_FALSE(argon2id(as_bytes("pw"), repeat(7, 16), {}, {}, p).ok());
}

TEST(AesGcm, NistVectors) {
  struct Case {
    // All fields are hex. The last one is the ciphertext followed by the 16-byte tag: the row with
    // no plaintext expects 32 digits, the tag alone, and the 16-byte plaintext expects 64. The
    // 60-byte plaintext ends in a partial block.
    const char *key, *iv, *aad, *pt, *ct_tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    auto sealed = aes256gcm_seal(hex(c.key), hex(c.iv), hex(c.aad), hex(c.pt));
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(to_hex(*sealed), c.ct_tag);
    // Opens what was just sealed with the same associated data, so each row is checked in both
    // directions.
    auto opened = aes256gcm_open(hex(c.key), hex(c.iv), hex(c.aad), *sealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(to_hex(opened->view()), c.pt);
  }
}

TEST(AesGcm, AlteredInputsFailAuthentication) {
  Bytes key = repeat(0x11, 32), nonce = repeat(0x22, 12);
  auto sealed = aes256gcm_seal(key, nonce, {}, as_bytes("sixty-four byte seed stands in here"));
  ASSERT_TRUE(sealed.ok());
  // One flipped bit at each end covers both parts of the buffer: index 0 lies in the ciphertext,
  // and the last byte belongs to the tag.
  for (std::size_t i : {std::size_t{0}, sealed->size() - 1}) {
    Bytes bad = *sealed;
    bad[i] ^= 1;
    auto r = aes256gcm_open(key, nonce, {}, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), AeadError::Authentication);
  }
  Bytes other_key = repeat(0x12, 32);
  // A wrong key or unexpected associated data gives the same error as altered bytes, so a caller
  // cannot tell these causes apart.
  EXPECT_EQ(aes256gcm_open(other_key, nonce, {}, *sealed).error(), AeadError::Authentication);
  EXPECT_EQ(aes256gcm_open(key, nonce, as_bytes("aad"), *sealed).error(), AeadError::Authentication);
  // Inputs of the wrong shape are reported as BadInput, apart from failed authentication: 15 bytes
  // cannot hold a 16-byte tag, the nonce must be 12 bytes, and the key must be 32.
  EXPECT_EQ(aes256gcm_open(key, nonce, {}, Bytes(15, 0)).error(), AeadError::BadInput);
  EXPECT_EQ(aes256gcm_open(key, repeat(0, 16), {}, *sealed).error(), AeadError::BadInput);
  EXPECT_EQ(aes256gcm_seal(repeat(0, 16), nonce, {}, {}).error(), AeadError::BadInput);
}

TEST(Ed25519, Rfc8032Test1) {
  auto key = Ed25519SigningKey::from_seed(hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(to_hex(key->public_key()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // Ed25519 signatures are deterministic, so the bytes can be compared with the RFC's. The message
  // here is empty.
  auto sig = key->sign({});
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(to_hex(*sig),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(key->public_key(), {}, *sig));
  // The signature covers the empty message, so even one added byte must make it fail.
  Bytes msg = {0x72};
  EXPECT_FALSE(ed25519_verify(key->public_key(), msg, *sig));
  EXPECT_FALSE(Ed25519SigningKey::from_seed(repeat(1, 31)).ok());
}

// These are digests with the original Keccak padding that Ethereum uses. SHA3-256 pads differently
// and gives other values for the same input, so swapping the two functions would fail here.
TEST(Keccak256, StandardVectors) {
  EXPECT_EQ(to_hex(keccak256(as_bytes(""))), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(to_hex(keccak256(as_bytes("abc"))), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

TEST(Keccak256, IncrementalMatchesOneShotAcrossBlockBoundaries) {
  Bytes data(1000);
  // The pattern wraps at 256, for example i = 9 gives 286 and is stored as 30. It does not repeat
  // at the 136-byte block length, so mixed-up blocks would change the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  // Keccak-256 absorbs 136 bytes at a time, so the lengths sit just below, at and just above one
  // and two blocks; 1000 spans seven full blocks and a remainder.
  for (std::size_t len : {135u, 136u, 137u, 271u, 272u, 273u, 1000u}) {
    ByteView all(data.data(), len);
    auto expect = keccak256(all);
    // Splitting at 0 or at len makes one of the two updates empty, which must leave the state
    // unchanged. A new hasher is used for each split.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, len / 2, len - 1, len}) {
      Keccak256 h;
      h.update(all.first(split));
      h.update(all.subspan(split));
      EXPECT_EQ(h.finish(), expect) << len << "/" << split;
    }
  }
}

TEST(Secp256k1, Rfc6979DeterministicLowSSignature) {
  // Private key 1, SHA-256("Satoshi Nakamoto"): the widely published RFC 6979 vector for secp256k1.
  Bytes one(32, 0);
  // Scalars are big-endian, so the value 1 goes in the last byte.
  one[31] = 1;
  auto key = Secp256k1PrivateKey::from_bytes(one);
  ASSERT_TRUE(key.ok());
  auto digest = sha256(as_bytes("Satoshi Nakamoto"));
  auto sig = key->sign(digest);
  ASSERT_TRUE(sig.ok());
  EXPECT_EQ(to_hex(*sig),
            "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
            "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5");
  EXPECT_TRUE(ecdsa_is_low_s(*sig));
  EXPECT_TRUE(ecdsa_verify(key->public_key_compressed(), digest, *sig));
  EXPECT_TRUE(ecdsa_verify(key->public_key_uncompressed(), digest, *sig));

  auto rec = key->sign_recoverable(digest);
  ASSERT_TRUE(rec.ok());
  // The recoverable form must carry the same r and s as the plain signature, with the recovery id
  // added. Without that id, r and s fit more than one public key.
  EXPECT_EQ(rec->rs, *sig);
  auto recovered = ecdsa_recover(digest, rec->rs, rec->recovery_id);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(*recovered, key->public_key_uncompressed());
}

TEST(Secp256k1, HighSIsRefusedByVerifyAndFlaggedForRecovery) {
  Bytes k(32, 0x42);
  auto key = Secp256k1PrivateKey::from_bytes(k);
  ASSERT_TRUE(key.ok());
  auto digest = sha256(as_bytes("m"));
  auto sig = key->sign(digest);
  ASSERT_TRUE(sig.ok());
  // s' = n - s
  static const std::uint8_t n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                     0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
  // Bytes 0 to 31 hold r and stay as they are; only s, in bytes 32 to 63, is replaced.
  CompactSignature high = *sig;
  int borrow = 0;
  // Subtracts from the least significant byte upwards. For example 0x41 - 0x50 is -15, stored as
  // 241 with a borrow of 1 for the next byte. As s is below n, no borrow is left at the end.
  for (int i = 31; i >= 0; --i) {
    int d = n[i] - (*sig)[32 + i] - borrow;
    borrow = d < 0;
    high[32 + i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  // Plain ECDSA accepts n - s as readily as s, and it is still in range, so it parses.
  // Verification must refuse it because of the low-S rule alone; otherwise one signature would
  // have two valid encodings.
  EXPECT_TRUE(ecdsa_signature_parses(high));
  EXPECT_FALSE(ecdsa_is_low_s(high));
  EXPECT_FALSE(ecdsa_verify(key->public_key_compressed(), digest, high));
}

TEST(Secp256k1, InvalidScalarsAndTweaks) {
  // A private key must lie from 1 to n - 1: zero is too small, all 0xFF is above the group order,
  // and 31 bytes is the wrong length.
  EXPECT_FALSE(Secp256k1PrivateKey::from_bytes(Bytes(32, 0)).ok());
  EXPECT_FALSE(Secp256k1PrivateKey::from_bytes(Bytes(32, 0xFF)).ok());
  EXPECT_FALSE(Secp256k1PrivateKey::from_bytes(Bytes(31, 1)).ok());
  Bytes one(32, 0);
  one[31] = 1;
  auto key = Secp256k1PrivateKey::from_bytes(one);
  ASSERT_TRUE(key.ok());
  // A tweak has to be below the group order as well. The sum 1 + 1 = 2 that follows also shows
  // that the refused tweak left the key at 1.
  EXPECT_FALSE(key->add_tweak(Bytes(32, 0xFF)).ok());
  auto two = key->add_tweak(one);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->bytes()[31], 2);
}

TEST(Random, FillsAndDiffers) {
  // Both arrays start as zeros, so a call that reported success without writing would leave them
  // equal and fail the last check.
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velk::crypto
