// The sealed vault file and the device pepper against an independent implementation
// (tests/crosscheck/vault/make_fixture.py, Debian's argon2-cffi and cryptography).

#include <gtest/gtest.h>

#include "base/json/json.hpp"
#include "tests/store/support.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/sealed_vault.hpp"

namespace velk::store {
namespace {

using test::read_text;
using test::write_text;

// Parsed on first use and kept for the rest of the run. A fixture that does not parse aborts the
// process, since the tests take their inputs and expected values from it.
const Json& fixture() {
  static const Json value = [] {
    auto parsed = parse_json(read_text(fs::path(VELK_SOURCE_DIR) / "tests/crosscheck/vault/vault_fixture.json"));
    if (!parsed) std::abort();
    return *parsed;
  }();
  return value;
}

// The key must exist and hold a string: both lookups are dereferenced without a check.
std::string text(const Json& value, const char* key) { return *value.find(key)->get_ptr<const std::string*>(); }

class VaultCrosscheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "app");
    const Bytes device_key = *from_hex(text(fixture(), "device_key_hex"));
    write_text(dir / "app" / "vault.key", std::string(device_key.begin(), device_key.end()));
  }
  test::TempDir dir;
  // Here for its side effect. Members are built in declaration order, so env exists before
  // protection is set up in it, and protection before device takes it.
  bool env_made = fs::create_directories(dir / "env");
  protect::LinuxDataProtection protection = test::protection_in(dir / "env", "user", text(fixture(), "machine_id_text"));
  // The fixture's files were sealed at the shipped cost.
  VaultDevice device{protection, VaultKdfCost{}};
  fs::path vault = dir / "app" / "vault.json";
};

TEST_F(VaultCrosscheck, PepperAndFingerprint) {
  EXPECT_EQ(machine_fingerprint(protection), text(fixture(), "machine_fingerprint"));
  // With creation off, a missing key file gives an error instead of a fresh key with another
  // pepper.
  auto pepper = derive_device_pepper(dir / "app" / "vault.key", false, protection);
  ASSERT_TRUE(pepper.ok());
  EXPECT_EQ(to_hex(pepper->view()), text(fixture(), "pepper_hex"));
}

TEST_F(VaultCrosscheck, FilesOpenOnBothSides) {
  const std::string password = text(fixture(), "password");
  // The "ours" entry keeps its expected secret under a different field, so the field name is part
  // of the case.
  const struct {
    const char* name;
    const char* secret_key;
  } cases[] = {{"legacy", "secret_hex"}, {"bound", "secret_hex"}, {"ours", "decrypted_secret_hex"}};
  for (const auto& c : cases) {
    const Json& entry = *fixture().find(c.name);
    // Each pass overwrites the same vault path, so one device key serves the three files.
    write_text(vault, text(entry, "vault_text"));
    auto secret = unseal_vault_default_key(password, vault, device);
    ASSERT_TRUE(secret.ok()) << c.name;
    EXPECT_EQ(to_hex(secret->view()), text(entry, c.secret_key)) << c.name;
  }
}

}  // namespace
}  // namespace velk::store
