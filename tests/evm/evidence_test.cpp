// Evidence digests and signatures: the byte layout, ethers' signatures, and each refusal.

#include <gtest/gtest.h>

#include "tests/keys/fixture.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/evm/evm.hpp"

namespace velk {
namespace {

using testing::keys_fixture;

using testing::fixture_seed_vault;
using testing::hex;

// eth_address_at gives the mixed-case checksummed form, while the evidence verifier accepts lower
// case alone. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string address_of(std::uint32_t account) {
  std::string a = eth_address_at(hex(keys_fixture()["seed"]), account).value();
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

// Each refusal must carry the same message, so the table tests can tell that a case was refused
// but not by which check.
bool verifies(std::string_view label, ByteView payload, std::string_view sig, std::string_view address) {
  auto r = verify_evidence_signature(label, payload, sig, address);
  if (!r.ok()) {
    EXPECT_EQ(vault_error_message(r.error()), "could not build or sign the transaction");
  }
  return r.ok();
}

TEST(EvidenceDigest, LayoutAndSignaturesMatchEthers) {
  for (const auto& e : keys_fixture()["evidence"]) {
    const std::string label = e["label"], payload = e["payload"];
    auto digest = evidence_digest(label, as_bytes(payload));
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(to_hex(*digest), e["digest"].get<std::string>());
    auto sig = sign_evidence_digest(fixture_seed_vault(e["account"]), label, as_bytes(payload));
    ASSERT_TRUE(sig.ok());
    EXPECT_EQ(*sig, e["signature"].get<std::string>());
    EXPECT_TRUE(verifies(label, as_bytes(payload), *sig, e["address"].get<std::string>()));
  }
  // tag 46 + 0x00 + 2 + label + 8 + payload
  Bytes manual(crypto::labels::kEvidenceDomainTag.begin(), crypto::labels::kEvidenceDomainTag.end());
  // For label "L" and payload "p" the tail is a 0x00 separator, the label length 1 in two
  // big-endian bytes, 'L', the payload length 1 in eight bytes, and 'p': 13 bytes, 59 with the
  // 46-byte tag. The explicit lengths keep bytes from moving between label and payload without
  // changing the digest.
  Bytes tail = {0x00, 0x00, 0x01, 'L', 0, 0, 0, 0, 0, 0, 0, 1, 'p'};
  manual.insert(manual.end(), tail.begin(), tail.end());
  EXPECT_EQ(manual.size(), 1u + 1u + 57u);
  EXPECT_EQ(evidence_digest("L", as_bytes("p")).value(), crypto::keccak256(manual));
}

TEST(EvidenceDigest, LabelAndPayloadBounds) {
  const Bytes p = {1};
  struct Case {
    std::string label;
    bool ok;
  };
  // A label is 1 to 128 characters of printable ASCII; a space may stand inside it but not at
  // either end.
  const Case labels[] = {{std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"", false},
                         {"label ", false},             {" label", false},             {"a b", true},
                         {"tab\tlabel", false},         {"del\x7f", false},            {"caf\xc3\xa9", false},
                         {"~!{}", true}};
  for (const auto& c : labels) EXPECT_EQ(evidence_digest(c.label, p).ok(), c.ok) << c.label;
  // The payload limits are tested on both sides: 65536 bytes pass, one more or none at all fail.
  EXPECT_TRUE(evidence_digest("l", Bytes(65536, 1)).ok());
  EXPECT_FALSE(evidence_digest("l", Bytes(65537, 1)).ok());
  EXPECT_FALSE(evidence_digest("l", Bytes{}).ok());
  auto r = evidence_digest("", p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(vault_error_message(r.error()), "could not build or sign the transaction");
}

TEST(EvidenceSignature, RefusalsInOrder) {
  const std::string label = "velk.wallet.transaction-journal.v1";
  const std::string payload = "record bytes";
  const std::string sig = sign_evidence_digest(fixture_seed_vault(1), label, as_bytes(payload)).value();
  const std::string addr = address_of(1);
  const std::string checksummed = eth_address_at(hex(keys_fixture()["seed"]), 1).value();
  // The unchanged input has to pass first, or the refusals below would prove nothing; the next
  // line likewise makes sure that the two address forms differ.
  ASSERT_TRUE(verifies(label, as_bytes(payload), sig, addr));
  ASSERT_NE(checksummed, addr);

  // The 65 signature bytes are r at 0 to 31, s at 32 to 63 and v at 64.
  auto with_byte = [&](std::size_t byte_index, std::uint8_t value) {
    Bytes b = hex(sig.substr(2));
    b[byte_index] = value;
    return "0x" + to_hex(b);
  };
  // Same signature in high-S form: s' = n - s and v flipped.
  Bytes b = hex(sig.substr(2));
  static const std::uint8_t n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                     0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
  // Subtracts byte by byte from the least significant end, index 31. With s ending in 0x50, 0x41 -
  // 0x50 is -15, so 241 is written and 1 borrowed from the next byte. No borrow is left at the end
  // because s is smaller than n.
  for (int i = 31, borrow = 0; i >= 0; --i) {
    int d = n[i] - b[32 + static_cast<std::size_t>(i)] - borrow;
    borrow = d < 0;
    b[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
  }
  // Negating s mirrors the recovered point, so v has to flip for the same signer to come out. The
  // high_s case is then refused for its form, not for a wrong signer.
  b[64] ^= 1;
  const std::string high_s = "0x" + to_hex(b);
  std::string upper = sig;
  for (std::size_t i = 2; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  std::string changed_payload = payload;
  // Changes one bit, 'r' into 's', and so keeps the length.
  changed_payload[0] ^= 1;

  struct Case {
    const char* name;
    std::string label, payload, sig, addr;
  };
  const Case refused[] = {
      {"checksummed address", label, payload, sig, checksummed},
      {"address too short", label, payload, sig, addr.substr(0, 41)},
      {"address capital prefix", label, payload, sig, "0X" + addr.substr(2)},
      {"address not hex", label, payload, sig, addr.substr(0, 41) + "g"},
      {"no prefix", label, payload, sig.substr(2), addr},
      {"short signature", label, payload, sig.substr(0, 130), addr},
      {"long signature", label, payload, sig + "00", addr},
      {"upper-case digits", label, payload, upper, addr},
      {"not hex", label, payload, sig.substr(0, 131) + "z", addr},
      {"r zero", label, payload, [&] { Bytes x = hex(sig.substr(2)); std::fill(x.begin(), x.begin() + 32, 0); return "0x" + to_hex(x); }(), addr},
      {"high s", label, payload, high_s, addr},
      {"v 4", label, payload, with_byte(64, 4), addr},
      {"v 27", label, payload, with_byte(64, 27), addr},
      {"other v", label, payload, with_byte(64, static_cast<std::uint8_t>(hex(sig.substr(2))[64] ^ 1)), addr},
      {"label out of bounds", std::string(129, 'a'), payload, sig, addr},
      {"other label", label + "x", payload, sig, addr},
      {"other payload", label, changed_payload, sig, addr},
      {"other owner", label, payload, sig, address_of(0)},
  };
  for (const auto& c : refused) EXPECT_FALSE(verifies(c.label, as_bytes(c.payload), c.sig, c.addr)) << c.name;
}

TEST(EvidenceSignature, DeterministicAndBoundToTheSelectedAccount) {
  auto a = sign_evidence_digest(fixture_seed_vault(5), "L", as_bytes("p"));
  auto b = sign_evidence_digest(fixture_seed_vault(5), "L", as_bytes("p"));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*a, *b);
  // "0x" and two digits for each of 65 bytes: 2 + 130.
  EXPECT_EQ(a->size(), 132u);
  EXPECT_EQ(lowercase_signature_hex("ABCdef09"), "abcdef09");

  // An imported secret has no account 1 to derive, so signing fails with the key error although
  // the label and payload are valid.
  UnlockedVault imported(crypto::SecretBytes(hex(keys_fixture()["imported"]["secret"])), 1, std::nullopt);
  auto r = sign_evidence_digest(imported, "L", as_bytes("p"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(vault_error_message(r.error()), "key derivation failed");
  auto bad_label = sign_evidence_digest(fixture_seed_vault(0), "", as_bytes("p"));
  ASSERT_FALSE(bad_label.ok());
  EXPECT_EQ(vault_error_message(bad_label.error()), "could not build or sign the transaction");
}

}  // namespace
}  // namespace velk
