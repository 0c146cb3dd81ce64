/*
 * Replaces the inherited dispatcher with one built over a fresh command table, registry and task
 * runtime, while the registry manages the fixture's existing state. The helpers put their fields
 * in a req object and return the CommandReply, so a test can look at refusals as well as results.
 */
#pragma once
// The dispatcher with the provider commands, the account and secret-entry commands and the state
// commands registered, and helpers that call the blob commands as the page does.

#include <string>
#include <string_view>

#include "app/commands/core_commands.hpp"
#include "app/commands/provider_commands.hpp"
#include "base/common/bytes.hpp"
#include "base/hash/hash.hpp"
#include "tests/commands/fixture.hpp"

namespace velk::commands::test {

// Only a to f change; digits and other letters stay, so "3fz" becomes "3Fz".
inline std::string hex_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

inline std::string cid_of(std::string_view body) { return crypto::sha256_hex(as_bytes(body)); }

class ProviderCommands : public Commands {
 protected:
  ProviderCommands() {
    auto table = std::make_shared<app::CommandTable>();
    register_account_commands(*table);
    register_secret_entry_commands(*table);
    register_provider_commands(*table);
    commands::register_state_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    // The old dispatcher is destroyed before runtime is reassigned, and the new one is then given
    // the new runtime.
    dispatcher.reset();
    runtime = std::make_shared<app::TaskRuntime>();
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, fixture_services()}, runtime);
  }

  fs::path provider = root / "provider-blobs";

  CommandReply store(const std::string& dir, const std::string& cid, const std::string& b64) {
    return call("provider_intake_store", {{"req", {{"blob_dir", dir}, {"cid", cid}, {"data_b64", b64}}}});
  }
  // The cid is the hash of the raw body, not of its base64 text, so both fields describe the same
  // bytes. A test that wants a mismatch calls store directly.
  CommandReply store_text(const std::string& dir, const std::string& body) {
    return store(dir, cid_of(body), to_base64(as_bytes(body)));
  }
  CommandReply list(const std::string& dir) { return call("provider_list", {{"req", {{"blob_dir", dir}}}}); }
  CommandReply stripe(const std::string& dir, const std::string& cid, std::uint64_t offset, std::uint64_t len) {
    return call("provider_audit_stripe",
                {{"req", {{"blob_dir", dir}, {"cid", cid}, {"offset", offset}, {"len", len}}}});
  }
};

}  // namespace velk::commands::test
