// Recovery phrases, account keys, addresses, the requester key and the recovery-root check.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>

#include "tests/keys/fixture.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/keys/keys.hpp"

namespace velk {
namespace {

using testing::keys_fixture;

using testing::hex;

// A success becomes "<ok>", which matches none of the expected messages. An unexpected success
// then shows up as a text mismatch, and error() is read only from a failed result.
template <class T>
std::string message_of(const Result<T, VaultError>& r) {
  return r.ok() ? std::string("<ok>") : vault_error_message(r.error());
}

TEST(RecoveryPhrase, GeneratesTwelveOrTwentyFourFreshWords) {
  std::set<std::string> seen;
  // Each length comes up twice, so that the set can catch a generator that repeats a phrase;
  // insert reports false for a text it already holds.
  for (std::uint64_t count : {12u, 24u, 12u, 24u}) {
    auto phrase = generate_recovery_phrase(count);
    ASSERT_TRUE(phrase.ok());
    std::string text(phrase->view());
    // Words are counted as spaces plus one, which holds only without outer spaces; the next two
    // checks rule those out.
    EXPECT_EQ(std::count(text.begin(), text.end(), ' ') + 1, static_cast<long>(count));
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    EXPECT_TRUE(seen.insert(text).second);
    EXPECT_TRUE(seed_from_phrase(text).ok());  // the checksum holds
  }
  // 15, 18 and 21 are valid BIP-39 lengths, yet generation refuses them like the others.
  for (std::uint64_t bad : {0u, 11u, 15u, 18u, 21u, 25u})
    EXPECT_EQ(message_of(generate_recovery_phrase(bad)), "invalid recovery phrase") << bad;
}

TEST(RecoveryPhrase, SeedIgnoresSurroundingAndRepeatedWhiteSpace) {
  const std::string phrase = keys_fixture()["phrase"];
  const std::string seed = keys_fixture()["seed"];
  std::string spaced;
  // Every space turns into two spaces and a tab, so words are split by mixed runs of white space
  // while their own letters stay as they were.
  for (char c : phrase) spaced += c == ' ' ? std::string("  \t") : std::string(1, c);
  for (const std::string& text : {phrase, "  \n" + phrase + "\r\n ", spaced,
                                  "\xE3\x80\x80" + phrase + "\xC2\xA0"}) {  // ideographic space, no-break space
    auto s = seed_from_phrase(text);
    ASSERT_TRUE(s.ok()) << text;
    EXPECT_EQ(to_hex(s->view()), seed);
  }
}

TEST(RecoveryPhrase, RefusesBadPhrases) {
  const std::string phrase = keys_fixture()["phrase"];  // "legal winner ... thank yellow"
  std::string capital = phrase;
  // Word lookup is case-sensitive, so one capital letter is enough to spoil the phrase.
  capital[0] = 'L';
  // "year" is on the word list, so this phrase fails on its checksum and not on an unknown word.
  // The next one has a first word that is not on the list.
  std::string wrong_last = phrase.substr(0, phrase.rfind(' ')) + " year";
  std::string unknown = "zzz" + phrase.substr(phrase.find(' '));
  // Dropping the first word, and adding one in the cases below, gives word counts that BIP-39 does
  // not have.
  std::string eleven = phrase.substr(phrase.find(' ') + 1);
  const std::string cases[] = {"", "   ", capital, wrong_last, unknown, eleven, phrase + " legal", "\xff\xfe"};
  // All these faults share one message, so a caller cannot tell a wrong word from a wrong checksum
  // or from bytes that are not UTF-8.
  for (const auto& text : cases) EXPECT_EQ(message_of(seed_from_phrase(text)), "invalid recovery phrase") << text;
}

TEST(RecoveryPhrase, AcceptsEveryBip39Length) {
  for (const auto& v : keys_fixture()["bip39"]) {
    // These are the entries the Bip39 test uses, now through the higher-level call, which must
    // reach the same seed from the phrase text alone.
    auto s = seed_from_phrase(v["words"].get<std::string>());
    ASSERT_TRUE(s.ok()) << v["words"];
    EXPECT_EQ(to_hex(s->view()), v["seed"].get<std::string>());
  }
}

TEST(Accounts, KeysIdsAndAddressesMatchIndependentDerivation) {
  const Bytes seed = hex(keys_fixture()["seed"]);
  for (const auto& a : keys_fixture()["accounts"]) {
    std::uint32_t n = a["index"];
    // Private key, public key, account id and address text are compared one after the other, so
    // the first mismatch shows which stage of the derivation went wrong.
    auto priv = derive_cosmos_private_key(seed, n);
    ASSERT_TRUE(priv.ok());
    EXPECT_EQ(to_hex(priv->view()), a["cosmos_private_key"].get<std::string>());
    auto key = cosmos_signing_key(seed, n);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(to_hex(key->public_key_compressed()), a["cosmos_public_key"].get<std::string>());
    auto id = cosmos_address_at(seed, n);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(to_hex(*id), a["account_id"].get<std::string>());
    auto velk = encode_bech32_account(*id, kHomePrefix);
    ASSERT_TRUE(velk.ok());
    EXPECT_EQ(*velk, a["velk_address"].get<std::string>());
    // The same id is encoded under a second prefix; the account bytes do not depend on the chain
    // the address is written for.
    auto osmo = encode_bech32_account(*id, "osmo");
    ASSERT_TRUE(osmo.ok());
    EXPECT_EQ(*osmo, a["osmo_address"].get<std::string>());
    // Any prefix decodes back to the same 20 bytes.
    for (const auto& text : {*velk, *osmo, " \n" + *velk + "\t"}) {
      // Surrounding white space is ignored, as the padded third text shows, and the prefix need
      // not be the home one.
      auto back = parse_cosmos_address(text);
      ASSERT_TRUE(back.ok()) << text;
      EXPECT_EQ(to_hex(*back), to_hex(*id));
    }
  }
  // The account number goes into the hardened third step of the path.
  EXPECT_EQ(cosmos_hd_path(5), "m/44'/118'/5'/0/0");
}

TEST(Accounts, OpenVaultAddressForPrefix) {
  UnlockedVault vault(crypto::SecretBytes(hex(keys_fixture()["seed"])), 5, std::nullopt);
  auto addr = active_cosmos_address(vault, "velk");
  ASSERT_TRUE(addr.ok());
  // The 2 is a position in the fixture's list, not an account number; the vault was unlocked at
  // account 5, and that entry holds its address.
  EXPECT_EQ(*addr, keys_fixture()["accounts"][2]["velk_address"].get<std::string>());
  // Here the account is passed explicitly, and the capital letter in the prefix causes the
  // refusal.
  EXPECT_EQ(message_of(cosmos_address_for_prefix(vault, 0, "Velk")), "address encoding failed");
}

TEST(Accounts, ImportedKeyServesAccountZeroOnly) {
  const auto& imp = keys_fixture()["imported"];
  const Bytes secret = hex(imp["secret"]);
  // A 32-byte secret is taken as the private key itself, so account 0 returns it unchanged. There
  // is nothing to derive further keys from, which is why account 1 fails below.
  auto priv = derive_cosmos_private_key(secret, 0);
  ASSERT_TRUE(priv.ok());
  EXPECT_EQ(to_hex(priv->view()), imp["secret"].get<std::string>());
  auto id = cosmos_address_at(secret, 0);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(to_hex(*id), imp["account_id"].get<std::string>());
  EXPECT_EQ(message_of(derive_cosmos_private_key(secret, 1)), "key derivation failed");
  EXPECT_EQ(message_of(cosmos_signing_key(secret, 1)), "key derivation failed");
  // A secp256k1 private key must lie between 1 and the group order minus 1. Zero is below that
  // range and 32 bytes of 0xFF are above it.
  EXPECT_EQ(message_of(cosmos_signing_key(Bytes(32, 0), 0)), "key derivation failed");
  EXPECT_EQ(message_of(cosmos_signing_key(Bytes(32, 0xFF), 0)), "key derivation failed");
  // A secret of another length than 32 is a seed; BIP-32 refuses sizes outside 16..64.
  EXPECT_EQ(message_of(cosmos_address_at(Bytes(8, 1), 0)), "key derivation failed");
}

TEST(Bech32Account, EncodingRules) {
  Bytes id(20, 7);
  struct Case {
    std::string prefix;
    std::size_t len;
    bool ok;
  };
  // Ids of 1 to 255 bytes are accepted, and 0 and 256 fall just outside. Prefixes here are
  // stricter than bech32 itself, which would allow the hyphen, and a trailing space is refused,
  // not trimmed.
  const Case cases[] = {{"velk", 20, true},  {"cosmos", 32, true}, {"a1", 1, true},     {"x", 255, true},
                        {"Velk", 20, false}, {"", 20, false},      {"velk", 0, false},  {"velk", 256, false},
                        {"ve-lk", 20, false}, {"velk ", 20, false}};
  for (const auto& c : cases) {
    auto r = encode_bech32_account(Bytes(c.len, 7), c.prefix);
    EXPECT_EQ(r.ok(), c.ok) << c.prefix << "/" << c.len;
    if (!c.ok) {
      EXPECT_EQ(message_of(r), "address encoding failed");
    }
    if (c.ok) {
      // The 255-byte id makes a long text: 2040 bits are 408 characters, and with "x", the
      // separator and six checksum characters that comes to 416.
      auto back = parse_cosmos_address(*r);
      ASSERT_TRUE(back.ok()) << *r;  // whatever length the encoding holds, even past 90 characters
      EXPECT_EQ(back->size(), c.len);
    }
  }
  // In order: nothing, no separator, a separator with nothing after it, six characters that leave
  // no room for data, and plain text.
  for (const char* bad : {"", "velk", "velk1", "velk1qqqqqq", "notbech32 at all"})
    EXPECT_EQ(message_of(parse_cosmos_address(bad)), "address encoding failed") << bad;
}

TEST(Hex64, ExactLengthAndDigits) {
  const std::string ok64(64, 'a');
  EXPECT_TRUE(is_hex64(ok64));
  EXPECT_TRUE(is_hex64(std::string(32, 'F') + std::string(32, '0')));
  EXPECT_FALSE(is_hex64(std::string(63, 'a')));
  EXPECT_FALSE(is_hex64(std::string(65, 'a')));
  // This text is 64 characters long, so the length check passes and the "x" must be caught as a
  // non-digit. The next case puts the bad character last, so the scan has to reach the end.
  EXPECT_FALSE(is_hex64("0x" + std::string(62, 'a')));
  EXPECT_FALSE(is_hex64(std::string(63, 'a') + "g"));
}

TEST(RequesterKey, MatchesIndependentEd25519AndIgnoresTheMachine) {
  // The function is given the secret alone, with no account number or device, so the same secret
  // gives the same key wherever it is used. An imported key goes through the same call.
  EXPECT_EQ(requester_public_key_hex(hex(keys_fixture()["seed"])),
            keys_fixture()["requester"]["seed_requester_public_key"].get<std::string>());
  EXPECT_EQ(requester_public_key_hex(hex(keys_fixture()["imported"]["secret"])),
            keys_fixture()["imported"]["requester_public_key"].get<std::string>());
  auto key = requester_signing_key(hex(keys_fixture()["seed"]));
  auto sig = key.sign(as_bytes("challenge"));
  ASSERT_TRUE(sig.ok());
  // Verifying with the key's own public half shows that the two halves belong together, which
  // comparing the public key alone would not.
  EXPECT_TRUE(crypto::ed25519_verify(key.public_key(), as_bytes("challenge"), *sig));
}

// Feeds derive_recovery_root_key from fakes in place of a sealed file and a device. As set up
// here, the sealed binding has version 2 and the device yields the same key bytes as at unlock, so
// a bound vault of the matching generation succeeds until a test changes a field.
class RecoveryRoot : public ::testing::Test {
 protected:
  VaultGeneration generation{};
  crypto::SecretKey32 root_at_unlock = crypto::SecretKey32(Bytes(32, 0x5A));
  std::optional<RecoveryRootSources::Binding> sealed = RecoveryRootSources::Binding{2, VaultGeneration{}};
  std::optional<Bytes> fresh = Bytes(32, 0x5A);
  std::string label_seen;

  // The callables capture this and read sealed and fresh when called, so a change to either field
  // takes effect at the next run. They must not outlive the fixture.
  RecoveryRootSources sources() {
    RecoveryRootSources s;
    s.sealed_binding = [this](const std::filesystem::path&) { return sealed; };
    s.derive_bound_key = [this](const std::filesystem::path&, ByteView, std::string_view label)
        -> std::optional<crypto::SecretKey32> {
      // Noted before the failure exit, so the label is recorded even when no key is returned.
      label_seen = label;
      if (!fresh) return std::nullopt;
      return crypto::SecretKey32(*fresh);
    };
    return s;
  }
  UnlockedVault vault(bool bound, std::optional<VaultGeneration> gen) {
    std::optional<DeviceBinding> binding;
    // The binding takes over the key it is given, so it gets a clone and root_at_unlock stays
    // usable for the next vault.
    if (bound) binding = DeviceBinding(gen, root_at_unlock.clone());
    return UnlockedVault(crypto::SecretBytes(Bytes(64, 1)), 0, std::move(binding));
  }
  // Turns either outcome into one string. The "ok:" prefix keeps a key in hex distinct from an
  // error message.
  std::string run(const UnlockedVault& v) {
    auto r = derive_recovery_root_key(v, "/tmp/vault.json", sources());
    return r.ok() ? "ok:" + to_hex(r->view()) : streaming_error_message(r.error());
  }
};

// The steps build on each other: a change to sealed or fresh stays in force for the lines after
// it, so they cannot be reordered freely.
TEST_F(RecoveryRoot, ChecksEachConditionInOrder) {
  const std::string mismatch = "the unlocked vault no longer matches the sealed vault generation";
  EXPECT_EQ(run(vault(false, std::nullopt)),
            "streaming recovery is unavailable for this legacy vault until it is re-sealed");
  EXPECT_EQ(run(vault(true, VaultGeneration{})), "ok:" + to_hex(Bytes(32, 0x5A)));
  EXPECT_EQ(label_seen, crypto::labels::kRecoveryRoot);

  VaultGeneration other{};
  // The two generations differ in byte 31 alone, so a comparison that stopped early would take
  // them for equal.
  other[31] = 1;
  EXPECT_EQ(run(vault(true, other)), mismatch);          // another generation
  EXPECT_EQ(run(vault(true, std::nullopt)), mismatch);   // one side absent
  // A generation missing on both sides counts as a match, while one missing on a single side, as
  // above, does not.
  sealed->vault_generation.reset();
  EXPECT_EQ(run(vault(true, std::nullopt)), "ok:" + to_hex(Bytes(32, 0x5A)));  // both absent
  // The generations still agree here, so the version by itself decides the refusal.
  sealed->v = 1;
  EXPECT_EQ(run(vault(true, std::nullopt)), mismatch);   // legacy seal on disk
  sealed.reset();
  EXPECT_EQ(run(vault(true, std::nullopt)), mismatch);   // unreadable file
  // Restores a binding that passes, so the two remaining cases get as far as the device key.
  sealed = RecoveryRootSources::Binding{2, std::nullopt};
  fresh.reset();
  EXPECT_EQ(run(vault(true, std::nullopt)), mismatch);   // device key unusable
  // The device now yields a key, but it differs from the one the vault has held since unlock. The
  // two are compared, so a successful derivation is not enough.
  fresh = Bytes(32, 0x5B);
  EXPECT_EQ(run(vault(true, std::nullopt)), mismatch);   // device key replaced
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

TEST(UnlockedVaultRecord, DestroyingItWipesTheRecoveryRootKeyInPlace) {
  // The vault is built in a local byte array so that its memory can still be searched after the
  // destructor has run. alignas is needed because a plain byte array need not be aligned for the
  // type.
  alignas(UnlockedVault) std::uint8_t storage[sizeof(UnlockedVault)];
  auto* vault = new (storage) UnlockedVault(crypto::SecretBytes(Bytes(64, 0x11)), 3,
                                            DeviceBinding(std::nullopt, crypto::SecretKey32(Bytes(32, 0x5A))));
  EXPECT_FALSE(vault->holds_imported_key());
  // search_n returns the end when it finds no run of 32 such bytes. Finding the key here first
  // gives meaning to the later search that must not find it; the secret is filled with 0x11 and
  // cannot match.
  EXPECT_NE(std::search_n(storage, storage + sizeof storage, 32, std::uint8_t{0x5A}), storage + sizeof storage);
  // Placement new has no matching delete, so the destructor is called by hand; the array itself
  // goes away with the scope.
  vault->~UnlockedVault();
  // The inline root key no longer appears anywhere in the record's memory (the secret's heap
  // buffer is wiped by SecretBytes before it is freed; see the secret container tests).
  EXPECT_EQ(std::search_n(storage, storage + sizeof storage, 32, std::uint8_t{0x5A}), storage + sizeof storage);
}

TEST(UnlockedVaultRecord, ReplacingTheBindingWipesTheOldKey) {
  UnlockedVault vault(crypto::SecretBytes(Bytes(32, 1)), 0, DeviceBinding(std::nullopt, crypto::SecretKey32(Bytes(32, 7))));
  // The 32-byte secret marks an imported key, whereas the 64-byte one in the test above did not.
  EXPECT_TRUE(vault.holds_imported_key());
  // The address is taken before the reset, since the key cannot be reached through the optional
  // afterwards.
  const std::uint8_t* old_key = vault.device_binding->recovery_root_key.data();
  vault.device_binding.reset();  // a lock, or a new unlock over the old record
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(old_key[i], 0);  // inline storage of the optional
}

}  // namespace
}  // namespace velk
