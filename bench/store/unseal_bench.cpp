// Unsealing a vault against the reference `argon2` command-line tool with the same Argon2id
// cost (19,456 KiB, 2 passes, 1 lane, 32 bytes). The tool cannot take a secret input, so the
// like-for-like pair is the legacy seal; the device-bound unseal (which adds the device key
// file, two unwraps and the pepper derivation) is measured beside it. The tool's time includes
// starting its process. Goal: our unseal within 1.1x of the tool.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json/json.hpp"
#include "platform/protect/data_protection.hpp"
#include "vault/crypto/aead.hpp"
#include "vault/store/sealed_vault.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace velk;

constexpr const char* kPassword = "benchmark password";
constexpr const char* kSaltText = "0123456789abcdef";  // 16 bytes, also the tool's salt text

struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "velk-bench-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    std::ofstream(dir / "machine-id") << "bench-machine\n";
    protection = std::make_unique<protect::LinuxDataProtection>(protect::ProtectionOptions{dir / "config", dir / "machine-id"});
    const Bytes seed(64, 0x5e);
    if (!store::seal_new_vault(seed, kPassword, dir / "bound.json", Bytes(20, 1), device())) std::abort();
    // A legacy seal with the tool's salt.
    const Bytes salt(kSaltText, kSaltText + 16);
    const Bytes nonce(12, 7);
    auto key = store::derive_legacy_vault_key(kPassword, salt, store::VaultKdfCost{});
    // The tool's raw output for the same password, salt and cost: both compute the same thing.
    if (to_hex(key->view()) != "0d0f24a23ce623a7e783fade3a32152ac4686b3f8140d7111f3a49c8c0a6330c") std::abort();
    auto ct = crypto::aes256gcm_seal(key->view(), nonce, {}, seed);
    const Json legacy{{"v", 1}, {"salt", to_hex(salt)}, {"nonce", to_hex(nonce)}, {"ct", to_hex(*ct)}};
    std::ofstream(dir / "legacy.json") << canonical_json_text(legacy);
  }
  ~Workspace() { fs::remove_all(dir); }
  fs::path dir;
  std::unique_ptr<protect::DataProtection> protection;
  // The shipped cost: this is what an unlock pays.
  store::VaultDevice device() const { return {*protection, store::VaultKdfCost{}}; }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void BM_UnsealLegacy(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) {
    auto secret = store::unseal_vault_default_key(kPassword, w.dir / "legacy.json", w.device());
    if (!secret) state.SkipWithError("unseal failed");
    benchmark::DoNotOptimize(secret);
  }
}

void BM_UnsealDeviceBound(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) {
    auto secret = store::unseal_vault_default_key(kPassword, w.dir / "bound.json", w.device());
    if (!secret) state.SkipWithError("unseal failed");
    benchmark::DoNotOptimize(secret);
  }
}

// argon2 <salt> -id -t 2 -k 19456 -p 1 -l 32 -r, the password on standard input.
void BM_Argon2Tool(benchmark::State& state) {
  const char* argv[] = {"argon2", kSaltText, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-r", nullptr};
  for (auto _ : state) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "argon2", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("argon2 tool not found");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    const std::string password = kPassword;
    if (::write(in[1], password.data(), password.size()) != static_cast<ssize_t>(password.size())) std::abort();
    ::close(in[1]);
    char buf[256];
    while (::read(out[0], buf, sizeof buf) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("argon2 tool failed");
  }
}

BENCHMARK(BM_Argon2Tool)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnsealLegacy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnsealDeviceBound)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
