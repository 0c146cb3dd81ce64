#pragma once
// An environment a test fills in place of the process's:
//   std::map<std::string, std::string> env;
//   settings.environment = test_environment::reader_of(env);   // reads `env` at every call
//   env["WALLET_ETH_RPC_PRIMARY"] = "http://127.0.0.1:8545/";

#include <map>
#include <string>

#include "app/settings/settings.hpp"

namespace velk::test_environment {

// Reads `vars`, which must outlive the reader, at every call.
inline settings::EnvironmentReader reader_of(const std::map<std::string, std::string>& vars) {
  return [&vars](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace velk::test_environment
