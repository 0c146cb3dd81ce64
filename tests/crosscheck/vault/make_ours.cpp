// Writes ours.json: a device-bound vault file sealed by our own code, for make_fixture.py to
// open independently. Run once when the sealed format changes (it is not part of the build):
//   g++ -std=c++20 -I/work/main tests/crosscheck/vault/make_ours.cpp \
//     build/store/vault/store/libvelk_store.a build/store/platform/protect/libvelk_protect.a \
//     build/store/base/json/libvelk_json.a build/store/vault/errors/libvelk_vault_errors.a \
//     build/store/vault/crypto/libvelk_crypto.a build/store/base/common/libvelk_common.a \
//     -lcrypto -largon2 -lsecp256k1 -o /tmp/make_ours && /tmp/make_ours tests/crosscheck/vault
// The device key file is an old unwrapped 32-byte key, so the script can derive the pepper.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/json/json.hpp"
#include "platform/protect/data_protection.hpp"
#include "vault/store/sealed_vault.hpp"

namespace fs = std::filesystem;
using namespace velk;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const fs::path out_dir = argv[1];
  const fs::path work = fs::temp_directory_path() / "velk-make-ours";
  fs::remove_all(work);
  fs::create_directories(work);

  const std::string machine_id = " 3d1219c7c4c5404a aa1f6d2a48adfda4\n";
  Bytes device_key(32);
  for (std::size_t i = 0; i < device_key.size(); ++i) device_key[i] = static_cast<std::uint8_t>(0xa0 + i);
  Bytes secret(64);
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(255 - i);
  const std::string password = "p\xc3\xa4sswo\xcc\x88rd \xf0\x9f\x94\x91";
  Bytes addr(20, 0x5c);

  std::ofstream(work / "machine-id", std::ios::binary) << machine_id;
  std::ofstream(work / "vault.key", std::ios::binary)
      .write(reinterpret_cast<const char*>(device_key.data()), static_cast<std::streamsize>(device_key.size()));
  protect::LinuxDataProtection protection(protect::ProtectionOptions{work / "config", work / "machine-id"});
  auto sealed = store::seal_new_vault(secret, password, work / "vault.json", addr, {protection, store::VaultKdfCost{}});
  if (!sealed) return 1;
  std::ifstream in(work / "vault.json", std::ios::binary);
  const std::string vault_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  Json ours = Json::object();
  ours["machine_id_text"] = machine_id;
  ours["device_key_hex"] = to_hex(device_key);
  ours["password"] = password;
  ours["secret_hex"] = to_hex(secret);
  ours["vault_text"] = vault_text;
  std::ofstream(out_dir / "ours.json", std::ios::binary) << indented_json_text(ours) << "\n";
  fs::remove_all(work);
  return 0;
}
