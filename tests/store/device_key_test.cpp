/*
 * Checks how a vault's device key file is created, read, upgraded and erased, and how its key and
 * the machine identity become the pepper. The fixture gives each test its own directory tree and a
 * protection object with a fixed machine identity; a test then puts a key file beside the vault
 * and looks at the pepper or error that comes back. Expected peppers are rebuilt here from HKDF,
 * so a change in the derivation shows up. Error values matter as much as success: missing,
 * malformed, foreign and unusable key files are told apart.
 */
#include "vault/store/device_key.hpp"

#include <gtest/gtest.h>

#include "tests/store/support.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/kdf.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/store/private_files.hpp"

namespace velk::store {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

class DeviceKey : public ::testing::Test {
 protected:
  // The text is the raw machine identity, white space included. Another name under the same env
  // plays another user, whose protection cannot open what this one wrapped.
  protect::LinuxDataProtection protection_with_machine_id(const std::string& text, const std::string& name = "user") {
    return test::protection_in(env, name, text);
  }

  TempDir dir;
  fs::path env = dir / "env";
  fs::path vault = dir / "vault" / "vault.json";
  fs::path key_path = dir / "vault" / "vault.key";
  // Must stay above protection, which is set up inside env when the members are built. Only the
  // vault's parent is made, so a test starts with neither vault nor key file.
  bool dirs_made = fs::create_directories(env) && fs::create_directories(vault.parent_path());
  protect::LinuxDataProtection protection = protection_with_machine_id("velk-test-machine\n");
};

// The pepper of a raw device key and machine identity, computed from the primitives.
Bytes expected_pepper(ByteView device_key, std::string_view identity) {
  // The identity is the input of this first step, without a salt, and gives a 32-byte machine key.
  auto machine_key = crypto::hkdf_sha256(std::nullopt, as_bytes(identity), as_bytes(crypto::labels::kMachine), 32);
  // The machine key is now the salt and the device key the input, so the pepper depends on both.
  auto pepper = crypto::hkdf_sha256(machine_key->view(), device_key, as_bytes(crypto::labels::kPepper), 32);
  return Bytes(pepper->view().begin(), pepper->view().end());
}

Bytes pepper_bytes(const crypto::SecretKey32& key) { return Bytes(key.view().begin(), key.view().end()); }

TEST_F(DeviceKey, PathsReplaceTheExtension) {
  // An extension is replaced, and a path without one gets it added: both vault.json and vault lead
  // to vault.key.
  EXPECT_EQ(default_device_key_path("/d/vault.json"), fs::path("/d/vault.key"));
  EXPECT_EQ(default_device_key_path("/d/vault"), fs::path("/d/vault.key"));
  EXPECT_EQ(accounts_file_path("/d/vault.json"), fs::path("/d/vault.accounts.json"));
}

TEST_F(DeviceKey, CreatedOnceThenRead) {
  // Without leave to create, a missing key file reads as a wrong password and nothing is left on
  // disk.
  EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::WrongPassword);
  EXPECT_FALSE(fs::exists(key_path));

  auto created = derive_device_pepper(key_path, true, protection);
  ASSERT_TRUE(created.ok());
  const std::string file = read_text(key_path);
  ASSERT_GT(file.size(), kDeviceKeyHeaderSize);
  // The explicit length keeps the embedded NUL: 23 characters of name, the NUL and the version
  // byte 1 make 25.
  EXPECT_EQ(file.substr(0, 25), std::string("VELK-WINDOWS-DEVICE-KEY\0\x01", 25));
  EXPECT_EQ(test::mode_of(key_path), 0600u);

  auto again = derive_device_pepper(key_path, false, protection);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(pepper_bytes(*again), pepper_bytes(*created));
  auto with_create = derive_device_pepper(key_path, true, protection);
  ASSERT_TRUE(with_create.ok());
  EXPECT_EQ(pepper_bytes(*with_create), pepper_bytes(*created));
  EXPECT_EQ(read_text(key_path), file);  // an existing file is never rewritten
}

TEST_F(DeviceKey, LegacyUnwrappedKeyIsUsedThenRewrapped) {
  const Bytes raw(32, 0x11);
  write_text(key_path, std::string(raw.begin(), raw.end()));
  auto pepper = derive_device_pepper(key_path, false, protection);
  ASSERT_TRUE(pepper.ok());
  // The fixture's identity ends in a newline, which does not count, so the expected value is built
  // without it.
  EXPECT_EQ(pepper_bytes(*pepper), expected_pepper(raw, "velk-test-machine"));

  // Takes the vault's path and works on the vault.key beside it. The wrapping may change but the
  // pepper must not, or what was sealed under it would no longer open.
  ASSERT_TRUE(upgrade_device_key_file(vault, protection).ok());
  const std::string wrapped = read_text(key_path);
  EXPECT_GT(wrapped.size(), 32u);
  EXPECT_EQ(wrapped.substr(0, 23), "VELK-WINDOWS-DEVICE-KEY");
  auto after = derive_device_pepper(key_path, false, protection);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(pepper_bytes(*after), pepper_bytes(*pepper));

  // A wrapped file is checked and left as it is.
  ASSERT_TRUE(upgrade_device_key_file(vault, protection).ok());
  EXPECT_EQ(read_text(key_path), wrapped);
  // No key file: nothing to do.
  fs::remove(key_path);
  EXPECT_TRUE(upgrade_device_key_file(vault, protection).ok());
  EXPECT_FALSE(fs::exists(key_path));
}

TEST_F(DeviceKey, MalformedFilesAreCorrupt) {
  ASSERT_TRUE(derive_device_pepper(key_path, true, protection).ok());
  const std::string good = read_text(key_path);
  const std::string header = good.substr(0, 25);
  std::string version2 = good;
  // Offset 24 is the last header byte, the version; the blob behind it stays valid, so only the
  // version can cause the refusal.
  version2[24] = 0x02;
  std::string renamed = good;
  renamed[0] = 'X';
  // An unwrapped key is accepted at exactly 32 bytes, so 31 and 33 test both sides of that. The
  // last blob is one byte over its limit of 65536.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header only", header},
      {"version 2", version2},
      {"other name", renamed},
      {"short", good.substr(0, 10)},
      {"31 bytes", std::string(31, 'a')},
      {"33 bytes", std::string(33, 'a')},
      {"blob over 65536 bytes", header + std::string(65537, 'b')},
  };
  for (const auto& c : cases) {
    write_text(key_path, c.bytes);
    EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::Corrupt) << c.name;
    EXPECT_EQ(upgrade_device_key_file(vault, protection).error(), VaultFileError::Corrupt) << c.name;
  }
}

TEST_F(DeviceKey, AnotherUserKeyOrMachineCannotOpenIt) {
  ASSERT_TRUE(derive_device_pepper(key_path, true, protection).ok());
  // Each of the two differs from the fixture in one thing: the first in the user name, the second
  // in the machine identity.
  auto other_user = protection_with_machine_id("velk-test-machine\n", "other");
  auto other_machine = protection_with_machine_id("another-machine\n", "user");
  EXPECT_EQ(derive_device_pepper(key_path, false, other_user).error(), VaultFileError::DeviceKeyUnavailable);
  EXPECT_EQ(derive_device_pepper(key_path, false, other_machine).error(), VaultFileError::DeviceKeyUnavailable);

  // A damaged blob reads the same as a foreign one.
  std::string damaged = read_text(key_path);
  // Flips one bit at the end of the blob. The header still matches, so the failure comes from
  // unwrapping and is not reported as Corrupt.
  damaged.back() ^= 1;
  write_text(key_path, damaged);
  EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::DeviceKeyUnavailable);
}

TEST_F(DeviceKey, UnusableFilesAreIoErrors) {
  fs::create_directory(key_path);
  EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::Io);
  // Leave to create does not mean leave to replace: the directory in the way is still an error.
  EXPECT_EQ(derive_device_pepper(key_path, true, protection).error(), VaultFileError::Io);
  EXPECT_EQ(upgrade_device_key_file(vault, protection).error(), VaultFileError::Io);
  fs::remove(key_path);

  // The link leads to 32 bytes that would pass as an unwrapped key, so it is the link itself that
  // is refused.
  write_text(dir / "raw", std::string(32, 'k'));
  fs::create_symlink(dir / "raw", key_path);
  EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::Io);
  fs::remove(key_path);

  // Changing the owner takes root; other users skip just this block. The content has a valid
  // length, so the owner decides the result.
  if (test::is_root()) {
    write_text(key_path, std::string(32, 'k'));
    ASSERT_EQ(::chown(key_path.c_str(), 4242, 4242), 0);
    EXPECT_EQ(derive_device_pepper(key_path, false, protection).error(), VaultFileError::Io);
    EXPECT_EQ(upgrade_device_key_file(vault, protection).error(), VaultFileError::Io);
  }
}

TEST_F(DeviceKey, MachineIdentityWhiteSpaceAndEmptyIdentity) {
  const Bytes raw(32, 0x22);
  write_text(key_path, std::string(raw.begin(), raw.end()));
  // White space is dropped inside the text as well as at its ends, so this identity becomes
  // "abcdef" and must match the plain one.
  auto spaced = protection_with_machine_id(" ab cd\tef\r\n\f", "spaced");
  auto plain = protection_with_machine_id("abcdef", "plain");
  EXPECT_EQ(machine_fingerprint(spaced), crypto::sha256_hex(as_bytes("abcdef")));
  EXPECT_EQ(machine_fingerprint(plain), machine_fingerprint(spaced));
  EXPECT_EQ(pepper_bytes(*derive_device_pepper(key_path, false, spaced)),
            pepper_bytes(*derive_device_pepper(key_path, false, plain)));

  // An identity of nothing but white space counts the same as one that cannot be read. Both give
  // an empty fingerprint, not the hash of empty input.
  auto blank = protection_with_machine_id(" \n\t", "blank");
  protect::LinuxDataProtection missing(protect::ProtectionOptions{env / "config.missing", env / "no-such-file"});
  EXPECT_EQ(machine_fingerprint(blank), "");
  EXPECT_EQ(machine_fingerprint(missing), "");
  // A missing identity is no error here: the pepper is still derived, with an empty identity, and
  // differs from that of a machine that has one.
  auto empty_pepper = derive_device_pepper(key_path, false, missing);
  ASSERT_TRUE(empty_pepper.ok());
  EXPECT_EQ(pepper_bytes(*empty_pepper), expected_pepper(raw, ""));
  EXPECT_EQ(pepper_bytes(*derive_device_pepper(key_path, false, blank)), pepper_bytes(*empty_pepper));
  EXPECT_NE(pepper_bytes(*empty_pepper), pepper_bytes(*derive_device_pepper(key_path, false, plain)));
}

TEST_F(DeviceKey, BoundKeyUsesTheDefaultKeyFileAndNeverCreatesIt) {
  EXPECT_EQ(derive_bound_key(vault, as_bytes("secret"), crypto::labels::kRecoveryRoot, protection).error(),
            VaultFileError::WrongPassword);
  EXPECT_FALSE(fs::exists(key_path));
  const Bytes raw(32, 0x33);
  write_text(key_path, std::string(raw.begin(), raw.end()));
  auto bound = derive_bound_key(vault, as_bytes("secret"), crypto::labels::kRecoveryRoot, protection);
  ASSERT_TRUE(bound.ok());
  const Bytes pepper = expected_pepper(raw, "velk-test-machine");
  // A third HKDF step on top of the pepper: the pepper is the salt, the secret the input, and the
  // label keeps keys for different uses apart.
  auto expected = crypto::hkdf_sha256(ByteView(pepper), as_bytes("secret"), as_bytes(crypto::labels::kRecoveryRoot), 32);
  EXPECT_TRUE(bound->equals(expected->view()));
}

TEST_F(DeviceKey, ProtectChecksTheKeyLength) {
  EXPECT_EQ(protect_device_key(Bytes(31, 1), protection).error(), VaultFileError::Corrupt);
  EXPECT_EQ(protect_device_key(Bytes(33, 1), protection).error(), VaultFileError::Corrupt);
  auto file = protect_device_key(Bytes(32, 1), protection);
  ASSERT_TRUE(file.ok());
  auto key = unprotect_device_key(*file, protection);
  ASSERT_TRUE(key.ok());
  EXPECT_TRUE(key->equals(Bytes(32, 1)));
  // Empty input is refused by the transform itself, not only by the length check in
  // protect_device_key.
  EXPECT_EQ(dpapi_transform({}, ProtectMode::Protect, false, protection).error(), VaultFileError::Corrupt);
}

TEST_F(DeviceKey, EraseVaultFiles) {
  const fs::path accounts = accounts_file_path(vault);
  write_text(accounts, "{}");
  // Neither the vault nor its key file exists at this point, and their absence does not fail the
  // erase.
  ASSERT_TRUE(erase_vault_files(vault).ok());
  EXPECT_FALSE(fs::exists(accounts));

  // A vault file that cannot be erased is reported, and everything else still goes.
  fs::create_directory(vault);
  std::vector<fs::path> others = {key_path, tmp_sibling(vault), tmp_sibling(key_path), accounts, tmp_sibling(accounts)};
  fs::path bad = accounts;
  // Appends to the whole name without a separator, giving vault.accounts.json.bad.
  bad += ".bad";
  others.push_back(bad);
  for (const auto& p : others) write_text(p, "x");
  EXPECT_EQ(erase_vault_files(vault).error(), VaultFileError::Io);
  for (const auto& p : others) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_directory(vault));

  fs::remove(vault);
  // The reverse case: now the key path cannot be erased, and the vault file must still go.
  fs::create_directory(key_path);
  write_text(vault, "v");
  EXPECT_EQ(erase_vault_files(vault).error(), VaultFileError::Io);
  EXPECT_FALSE(fs::exists(vault));
}

}  // namespace
}  // namespace velk::store
