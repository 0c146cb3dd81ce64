/*
 * Checks how a secret is sealed into a JSON vault file and read back, against real files in a
 * temporary directory. A typical test seals through the fixture's device, changes the vault text,
 * the key file beside it or their modes, then unseals and compares the secret or the error code.
 * The vault and its device key file work as a pair from version 2 on, so a test that replaces or
 * removes one of them changes what the other can open. The cases share fixed secrets and a cheap
 * key derivation cost, while the last test runs the default cost.
 */
#include "vault/store/sealed_vault.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "base/json/json.hpp"
#include "tests/store/support.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/as_user.hpp"
#include "vault/crypto/aead.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::store {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// The bytes run 1, 8, 15 and so on, wrapping at 256: index 36 gives 253 and index 37 gives 260,
// stored as 4. Since 7 is odd, no value repeats within the 64 bytes, so a shifted or swapped byte
// would show up in a comparison.
const Bytes kSeed = [] {
  Bytes b(64);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}();
// A second secret of another length, 32 bytes against 64, so the tests see the ciphertext length
// follow the secret.
const Bytes kImported(32, 0x42);
const Bytes kAddr = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                     0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
// Ends in the two UTF-8 bytes of a precomposed accented e, so the shared password is not plain
// ASCII.
constexpr std::string_view kPassword = "correct horse \xc3\xa9";

// Members are initialised in the order they are declared, and the fixture depends on it: the paths
// need dir, the directories need to exist before protection writes into them, and device is built
// from protection. Reordering the fields breaks the setup.
class SealedVault : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path vault = dir / "app" / "vault.json";
  fs::path key_path = dir / "app" / "vault.key";
  // The flag is there for its side effect: its initialiser creates both directories at this point
  // in the member order. The second call runs because the first returns true for a directory it
  // has just made.
  bool env_made = fs::create_directories(dir / "env") && fs::create_directories(dir / "app");
  // protection_in writes a machine identity file under env, so that directory must exist by now.
  protect::LinuxDataProtection protection = test::protection_in(dir / "env");
  // The file-format cases use a cheap Argon2id cost; RealCost below runs the real one.
  VaultDevice device{protection, test_kdf::kCheap};

  // The parse result is dereferenced unchecked, so call this only while the vault holds valid
  // JSON.
  Json file_json() { return *parse_json(read_text(vault)); }
  void write_json(const Json& value) { write_text(vault, canonical_json_text(value)); }
  // Replaces the first occurrence of `from` in the vault file's text.
  void edit_text(const std::string& from, const std::string& to) {
    std::string text = read_text(vault);
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_text(vault, text);
  }
  Result<crypto::SecretBytes, VaultFileError> unseal(std::string_view password = kPassword) {
    return unseal_vault_default_key(password, vault, device);
  }
  // A failed ASSERT here leaves this helper, not the calling test, which carries on with its next
  // line. It still has to come before the dereference of plain.
  void expect_unseals_to(const Bytes& secret, std::string_view password = kPassword) {
    auto plain = unseal(password);
    ASSERT_TRUE(plain.ok()) << static_cast<int>(plain.error());
    EXPECT_TRUE(plain->equals(secret));
  }
  // Unseals with the default password. A WrongPassword result in a test that sealed with that same
  // password therefore comes from the changed file or key, not from the password.
  void expect_unseal_error(VaultFileError error, const char* what) {
    auto plain = unseal();
    ASSERT_FALSE(plain.ok()) << what;
    EXPECT_EQ(plain.error(), error) << what;
  }
};

TEST_F(SealedVault, FreshSealHasTheWrittenForm) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const std::string text = read_text(vault);
  // The widths are hex digits, two to a byte: 32 for a 16-byte salt, 24 for a 12-byte nonce, 64
  // for a 32-byte generation. The ciphertext is the 64-byte seed plus a 16-byte GCM tag, 80 bytes
  // or 160 digits. regex_match must cover the whole text, so key order, absent spaces and a
  // missing final newline are part of the form.
  const std::regex form(
      R"re(\{"v":2,"salt":"[0-9a-f]{32}","nonce":"[0-9a-f]{24}","ct":"[0-9a-f]{160}","machine":"[0-9a-f]{64}","addr":"deadbeef000102030405060708090a0b0c0d0e0f","vault_generation":"[0-9a-f]{64}"\})re");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  EXPECT_EQ(file_json()["machine"], machine_fingerprint(protection));
  EXPECT_EQ(test::mode_of(vault), 0600u);
  EXPECT_TRUE(fs::exists(key_path));
  expect_unseals_to(kSeed);

  // Seals over the existing vault, this time with no address.
  ASSERT_TRUE(seal_new_vault(kImported, kPassword, vault, {}, device).ok());
  // 32 secret bytes plus the 16-byte tag make 48 bytes, or 96 digits.
  EXPECT_EQ(file_json()["ct"].get_ref<const std::string&>().size(), 96u);
  EXPECT_EQ(file_json()["addr"], "");
  expect_unseals_to(kImported);
  EXPECT_EQ(unseal("wrong").error(), VaultFileError::WrongPassword);
}

TEST_F(SealedVault, PasswordBytesAreUsedAsGiven) {
  ASSERT_TRUE(seal_new_vault(kSeed, "", vault, kAddr, device).ok());
  expect_unseals_to(kSeed, "");
  EXPECT_EQ(unseal(" ").error(), VaultFileError::WrongPassword);
  // No normalisation: a precomposed letter is not its decomposed form.
  ASSERT_TRUE(seal_new_vault(kSeed, "\xc3\xa9", vault, kAddr, device).ok());
  EXPECT_EQ(unseal("e\xcc\x81").error(), VaultFileError::WrongPassword);
  expect_unseals_to(kSeed, "\xc3\xa9");
}

TEST_F(SealedVault, NoMachineIdentityWritesAnEmptyString) {
  // The second path names a file that is not created, so there is no machine identity to read.
  // Sealing must still succeed, and the same instance must be able to open the result.
  protect::LinuxDataProtection no_id(protect::ProtectionOptions{dir / "env" / "cfg", dir / "env" / "absent"});
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, VaultDevice{no_id, test_kdf::kCheap}).ok());
  EXPECT_EQ(file_json()["machine"], "");
  auto plain = unseal_vault_default_key(kPassword, vault, VaultDevice{no_id, test_kdf::kCheap});
  ASSERT_TRUE(plain.ok());
}

TEST_F(SealedVault, SealWithExplicitKeyPathAndMissingParents) {
  // Neither deep nor er exists yet, so the seal has to create the parents itself.
  const fs::path staged = dir / "deep" / "er" / "vault.json.new";
  const fs::path staged_key = dir / "deep" / "er" / "vault.key.new";
  ASSERT_TRUE(seal_new_vault_with_key_path(kSeed, kPassword, staged, kAddr, staged_key, device).ok());
  EXPECT_TRUE(fs::exists(staged_key));
  // An explicit key path replaces the default one; no second key may appear beside the vault.
  EXPECT_FALSE(fs::exists(default_device_key_path(staged)));
  auto plain = unseal_vault(kPassword, staged, staged_key, device);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->equals(kSeed));
}

TEST_F(SealedVault, VersionRules) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  Json sealed = file_json();
  // Any version from 2 up is device-bound.
  sealed["v"] = 7;
  write_json(sealed);
  expect_unseals_to(kSeed);
  EXPECT_EQ(sealed_binding(vault)->v, 7);

  // These cover a number too big for a byte, a negative, a fraction form and three wrong JSON
  // types.
  for (const char* bad : {"256", "-1", "2.0", "\"2\"", "null", "true"}) {
    std::string text = read_text(vault);
    // Matches whatever value the last round left, up to the next comma, so the loop can keep
    // editing its own output. The closing quote after v keeps it from matching vault_generation.
    std::regex v(R"("v":[^,]*)");
    write_text(vault, std::regex_replace(text, v, std::string("\"v\":") + bad, std::regex_constants::format_first_only));
    expect_unseal_error(VaultFileError::Corrupt, bad);
    EXPECT_EQ(sealed_binding(vault).error(), VaultFileError::Corrupt) << bad;
  }
}

TEST_F(SealedVault, LegacySealNeedsNoDeviceKey) {
  // A "v" 1 file: the key derived from the password alone.
  const Bytes salt(16, 0x01), nonce(12, 0x02);
  // The file has no field for the derivation cost, so the key must be made with the same cost the
  // device will use when it opens the file.
  auto key = derive_legacy_vault_key(kPassword, salt, device.kdf);
  ASSERT_TRUE(key.ok());
  auto ct = crypto::aes256gcm_seal(key->view(), nonce, {}, kSeed);
  ASSERT_TRUE(ct.ok());
  // Versions 0 and 1 share one form, with just these four fields. The key file is looked for
  // before and after opening, because reading such a vault must not create one as a side effect.
  for (int v : {0, 1}) {
    write_json(Json{{"v", v}, {"salt", to_hex(salt)}, {"nonce", to_hex(nonce)}, {"ct", to_hex(*ct)}});
    EXPECT_FALSE(fs::exists(key_path));
    expect_unseals_to(kSeed);
    EXPECT_FALSE(fs::exists(key_path));
    auto binding = sealed_binding(vault);
    ASSERT_TRUE(binding.ok());
    EXPECT_EQ(binding->v, v);
    EXPECT_FALSE(binding->vault_generation.has_value());
  }
}

TEST_F(SealedVault, ReaderRules) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const std::string good = read_text(vault);
  const Json sealed = file_json();
  const std::string salt = sealed["salt"];
  // Both helpers start from a fresh copy of the sealed object, so a case differs from a good file
  // in one member.
  auto with = [&](const char* key, Json value) {
    Json copy = sealed;
    copy[key] = std::move(value);
    return canonical_json_text(copy);
  };
  auto without = [&](const char* key) {
    Json copy = sealed;
    copy.erase(key);
    return canonical_json_text(copy);
  };
  std::string upper = salt;
  // The cast to unsigned char matters because toupper is undefined for negative char values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // Duplicate keys are spliced in as text, since a Json object cannot hold a key twice:
  // good.substr(1) drops the opening brace and the new member goes in front. Repeats are tolerated
  // in unknown members, even under a nested salt, but refused for known keys, even with equal
  // values. Lengths count bytes: 30 salt digits are 15 bytes, 22 nonce digits are 11, and 30
  // ciphertext digits are 15, too short for the 16-byte tag.
  const struct {
    const char* name;
    std::string text;
    bool opens;
  } cases[] = {
      {"as written", good, true},
      {"trailing white space", good + " \r\n\t", true},
      {"unknown key", with("extra", Json::array({1, 2})), true},
      {"a key twice inside an unknown member", "{\"extra\":{\"a\":1,\"a\":2}," + good.substr(1), true},
      {"a key twice deep inside an unknown member",
       "{\"extra\":[{\"salt\":{\"b\":[],\"b\":null}}]," + good.substr(1), true},
      {"an unknown key twice", "{\"extra\":1,\"extra\":{}," + good.substr(1), true},
      {"upper-case salt", with("salt", upper), true},
      {"null optional fields", with("machine", nullptr), true},
      {"absent optional fields", without("vault_generation"), true},
      {"trailing text", good + "x", false},
      {"second value", good + "{}", false},
      {"salt twice", "{\"salt\":\"" + salt + "\"," + good.substr(1), false},
      {"v twice with the same value", "{\"v\":2," + good.substr(1), false},
      {"an optional key twice", "{\"machine\":null," + good.substr(1), false},
      {"missing salt", without("salt"), false},
      {"missing nonce", without("nonce"), false},
      {"missing ct", without("ct"), false},
      {"missing v", without("v"), false},
      {"salt of 31 digits", with("salt", salt.substr(0, 31)), false},
      {"salt of 15 bytes", with("salt", salt.substr(0, 30)), false},
      {"salt not hex", with("salt", "zz" + salt.substr(2)), false},
      {"nonce of 11 bytes", with("nonce", sealed["nonce"].get<std::string>().substr(0, 22)), false},
      {"ct under 16 bytes", with("ct", std::string(30, 'a')), false},
      {"salt a number", with("salt", 5), false},
      {"machine a number", with("machine", 5), false},
      {"addr an object", with("addr", Json::object()), false},
      {"not an object", "[2]", false},
      {"not JSON", "vault", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    // The device key from the first seal stays in place, so the accepted variants can really be
    // decrypted and not merely parsed.
    write_text(vault, c.text);
    auto plain = unseal();
    if (c.opens) {
      EXPECT_TRUE(plain.ok()) << c.name;
    } else {
      ASSERT_FALSE(plain.ok()) << c.name;
      EXPECT_EQ(plain.error(), VaultFileError::Corrupt) << c.name;
    }
  }
}

TEST_F(SealedVault, AFlippedHexDigitIsAWrongPassword) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const Json sealed = file_json();
  for (const char* field : {"ct", "salt", "nonce"}) {
    // Digit 0 is the high half of byte 0 and digit 5 the low half of byte 2.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}}) {
      std::string value = sealed[field];
      // A zero becomes a one and anything else becomes a zero, so the digit is sure to change and
      // stays valid hex. The file then passes the format rules and fails in decryption, where
      // damage cannot be told from a wrong password.
      value[at] = value[at] == '0' ? '1' : '0';
      Json copy = sealed;
      copy[field] = value;
      write_json(copy);
      expect_unseal_error(VaultFileError::WrongPassword, field);
    }
  }
  // Fields outside the cipher do not matter for unsealing.
  Json copy = sealed;
  copy["machine"] = "0000";
  copy["addr"] = "";
  write_json(copy);
  expect_unseals_to(kSeed);
}

TEST_F(SealedVault, MissingDeviceKeyIsAWrongPasswordAndSealingMakesANewOne) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const std::string old_key = read_text(key_path);
  fs::remove(key_path);
  expect_unseal_error(VaultFileError::WrongPassword, "no device key");
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  EXPECT_TRUE(fs::exists(key_path));
  // A new key must differ from the lost one, so a vault sealed under the old key would not open
  // with it.
  EXPECT_NE(read_text(key_path), old_key);
  expect_unseals_to(kSeed);

  // A device key of another user is the device-key error, not a wrong password.
  auto other = test::protection_in(dir / "env", "other");
  auto plain = unseal_vault_default_key(kPassword, vault, VaultDevice{other, test_kdf::kCheap});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), VaultFileError::DeviceKeyUnavailable);
}

TEST_F(SealedVault, FileErrors) {
  expect_unseal_error(VaultFileError::NoVault, "missing");
  EXPECT_EQ(sealed_binding(vault).error(), VaultFileError::NoVault);
  EXPECT_FALSE(read_sealed_addr(vault).has_value());

  // A directory in the vault's place exists but cannot be read or replaced as a file, which must
  // be reported apart from a missing vault.
  fs::create_directory(vault);
  expect_unseal_error(VaultFileError::Io, "directory");
  EXPECT_EQ(sealed_binding(vault).error(), VaultFileError::Io);
  EXPECT_FALSE(read_sealed_addr(vault).has_value());
  EXPECT_EQ(seal_new_vault(kSeed, kPassword, vault, kAddr, device).error(), VaultFileError::Io);
  fs::remove(vault);

  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, dir / "real.json", kAddr, device).ok());
  // The link leads to a good vault, so the refusal is about the link itself.
  fs::create_symlink(dir / "real.json", vault);
  expect_unseal_error(VaultFileError::Io, "symbolic link");
  EXPECT_FALSE(read_sealed_addr(vault).has_value());
  fs::remove(vault);

  if (test::is_root()) {
    fs::copy_file(dir / "real.json", vault);
    // Both files are copied so that ownership is the one thing wrong. The overwrite option lets
    // the copy succeed whether or not an earlier seal left a key here.
    fs::copy_file(dir / "real.key", key_path, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(vault.c_str(), 4242, 4242), 0);
    expect_unseal_error(VaultFileError::Io, "foreign owner");
  }
}

// A vault file or device key file of ours that its mode shuts us out of is made private again
// and read, as every read of a vault file does. Run as an unprivileged user: root opens whatever
// the mode says.
TEST_F(SealedVault, FilesOfOursThatWeCannotOpenAreTightenedAndUnseal) {
  if (!test::is_root()) GTEST_SKIP() << "needs root to hand the files to another user";
  // An unwrapped device key needs no user key of its own, so root can seal for the other user.
  write_text(key_path, std::string(32, 'k'));
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  // The directories change hands too, because the child must be able to reach the files and change
  // their modes as their owner.
  ASSERT_TRUE(test_files::chown_tree(dir.path(), test_files::kUnprivilegedUid));
  const struct {
    const char* name;
    // Mode 0200 lets the owner write but not read, so it shuts out a reader just as 0000 does.
    mode_t vault_mode, key_mode;
  } cases[] = {
      {"vault file 0000", 0, 0600},
      {"device key file 0000", 0600, 0},
      {"both 0200", 0200, 0200},
  };
  std::vector<test_files::NamedCheck> checks;
  for (const auto& c : cases) {
    // The case is captured by copy because the check runs after the loop variable is gone. Each
    // check sets both modes, so it does not depend on what the one before it left behind.
    checks.push_back({c.name, [&, c] {
                        ::chmod(vault.c_str(), c.vault_mode);
                        ::chmod(key_path.c_str(), c.key_mode);
                        auto plain = unseal();
                        return plain && plain->equals(kSeed) && test::mode_of(vault) == 0600u &&
                               test::mode_of(key_path) == 0600u;
                      }});
  }
  // The checks run in one child process, whose exit status is the failing check's position counted
  // from 1. Status 2, for example, comes back as "device key file 0000", and an empty string means
  // that all passed.
  EXPECT_EQ(test_files::first_failure_as(test_files::kUnprivilegedUid, checks), "");
}

TEST_F(SealedVault, FailedSealLeavesThePreviousFile) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const std::string before = read_text(vault);
  fs::create_directory(tmp_sibling(vault));  // the write cannot go through its sibling
  EXPECT_EQ(seal_new_vault(kImported, kPassword, vault, kAddr, device).error(), VaultFileError::Io);
  // Comparing the text and not just unsealing also catches a rewrite of the same secret, since a
  // new salt would change it.
  EXPECT_EQ(read_text(vault), before);
}

TEST_F(SealedVault, ResealKeepsOrGivesTheGeneration) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  const std::string generation = file_json()["vault_generation"];
  const std::string salt = file_json()["salt"];
  // Resealing takes the secret itself and no old password. The salt is renewed while the
  // generation stays, so whatever is tied to the generation outlives a password change.
  ASSERT_TRUE(reseal_vault(kSeed, "new password", vault, kAddr, device).ok());
  EXPECT_EQ(file_json()["vault_generation"], generation);
  EXPECT_NE(file_json()["salt"], salt);
  expect_unseals_to(kSeed, "new password");
  auto binding = sealed_binding(vault);
  ASSERT_TRUE(binding.ok());
  ASSERT_TRUE(binding->vault_generation.has_value());
  EXPECT_EQ(to_hex(*binding->vault_generation), generation);

  Json sealed = file_json();
  // A null generation in a version 2 file is kept as null, unlike the legacy file below, which is
  // given one.
  sealed["vault_generation"] = nullptr;
  write_json(sealed);
  ASSERT_TRUE(reseal_vault(kSeed, kPassword, vault, kAddr, device).ok());
  EXPECT_TRUE(file_json()["vault_generation"].is_null());

  // A legacy seal gets version 2 and a fresh generation.
  const Bytes salt16(16, 3), nonce(12, 4);
  auto key = derive_legacy_vault_key(kPassword, salt16, device.kdf);
  auto ct = crypto::aes256gcm_seal(key->view(), nonce, {}, kSeed);
  write_json(Json{{"v", 0}, {"salt", to_hex(salt16)}, {"nonce", to_hex(nonce)}, {"ct", to_hex(*ct)}});
  ASSERT_TRUE(reseal_vault(kSeed, kPassword, vault, kAddr, device).ok());
  EXPECT_EQ(file_json()["v"], 2);
  EXPECT_EQ(file_json()["vault_generation"].get_ref<const std::string&>().size(), 64u);
  expect_unseals_to(kSeed);

  fs::remove(vault);
  // Resealing needs an existing file to take the generation from, so it must fail here without
  // creating a vault.
  EXPECT_EQ(reseal_vault(kSeed, kPassword, vault, kAddr, device).error(), VaultFileError::NoVault);
  EXPECT_FALSE(fs::exists(vault));
}

TEST_F(SealedVault, BindingAndAddrReaders) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  EXPECT_EQ(read_sealed_addr(vault), kAddr);
  Json sealed = file_json();
  // 62 digits are 31 bytes, one short of a generation.
  sealed["vault_generation"] = std::string(62, 'a');
  write_json(sealed);
  EXPECT_EQ(sealed_binding(vault).error(), VaultFileError::Corrupt);
  // Upper-case digits are accepted, and to_hex prints the decoded bytes in lower case.
  sealed["vault_generation"] = std::string(64, 'A');
  sealed["addr"] = "";
  write_json(sealed);
  ASSERT_TRUE(sealed_binding(vault).ok());
  EXPECT_EQ(to_hex(*sealed_binding(vault)->vault_generation), std::string(64, 'a'));
  auto addr = read_sealed_addr(vault);
  ASSERT_TRUE(addr.has_value());
  // An empty address string gives a present but empty value, which callers can tell from the
  // missing value that null, odd-length hex, a number or an absent field gives.
  EXPECT_TRUE(addr->empty());
  for (Json bad : {Json(nullptr), Json("abc"), Json(12)}) {
    sealed["addr"] = bad;
    write_json(sealed);
    EXPECT_FALSE(read_sealed_addr(vault).has_value()) << bad;
  }
  sealed.erase("addr");
  write_json(sealed);
  EXPECT_FALSE(read_sealed_addr(vault).has_value());
}

TEST_F(SealedVault, RecoveryRootFollowsTheSeal) {
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, device).ok());
  // The result has three outcomes: an error, success without a value, and success with a root.
  // That is why it is tested twice before use.
  auto root = recovery_root_for_secret(vault, kSeed, protection);
  ASSERT_TRUE(root.ok());
  ASSERT_TRUE(root->has_value());
  auto expected = derive_bound_key(vault, kSeed, crypto::labels::kRecoveryRoot, protection);
  EXPECT_TRUE((*root)->recovery_root_key.equals(expected->view()));
  EXPECT_EQ(to_hex(*(*root)->vault_generation), file_json()["vault_generation"]);

  Json sealed = file_json();
  // The key file and the generation are still there, so the version alone decides that a legacy
  // seal has no root. This is not an error.
  sealed["v"] = 1;
  write_json(sealed);
  root = recovery_root_for_secret(vault, kSeed, protection);
  ASSERT_TRUE(root.ok());
  EXPECT_FALSE(root->has_value());

  sealed["v"] = 2;
  write_json(sealed);
  fs::remove(key_path);
  // With a directory at the key path, the key exists but cannot be read, which gives Io as the
  // cause behind the general message.
  fs::create_directory(key_path);
  root = recovery_root_for_secret(vault, kSeed, protection);
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(streaming_error_message(root.error()), "streaming recovery device binding is unavailable");
  EXPECT_EQ(root.error().device_binding_cause(), VaultFileError::Io);
}

TEST(SealedVaultRealCost, SealsAndUnsealsWithTheShippedParameters) {
  const auto params = vault_kdf_params(VaultKdfCost{});
  // 19456 KiB is 19 MiB.
  EXPECT_EQ(params.memory_kib, 19456u);
  EXPECT_EQ(params.passes, 2u);
  EXPECT_EQ(params.lanes, 1u);
  EXPECT_EQ(params.out_len, 32u);
  TempDir dir;
  fs::create_directories(dir / "env");
  auto protection = test::protection_in(dir / "env");
  const VaultDevice shipped{protection, VaultKdfCost{}};
  const fs::path vault = dir / "vault.json";
  ASSERT_TRUE(seal_new_vault(kSeed, kPassword, vault, kAddr, shipped).ok());
  auto plain = unseal_vault_default_key(kPassword, vault, shipped);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->equals(kSeed));
  // The same file does not open under the cheap test cost.
  EXPECT_EQ(unseal_vault_default_key(kPassword, vault, VaultDevice{protection, test_kdf::kCheap}).error(),
            VaultFileError::WrongPassword);
}

}  // namespace
}  // namespace velk::store
