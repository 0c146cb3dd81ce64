#pragma once
// Deposits made elsewhere, signed with cosmjs from the test phrase (tests/crosscheck/import), and
// the intents they fund.

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "base/common/bytes.hpp"
#include "base/json/json.hpp"
#include "model/requests/operation_context.hpp"

namespace velk::recovery_flows::test {

inline const Json& import_fixture() {
  static const Json loaded = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/import/import_fixture.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_json(text).value();
  }();
  return loaded;
}

inline std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline const Json& deposit(const std::string& name) { return import_fixture().at("deposits").at(name); }
inline std::string deposit_hash(const std::string& name) { return deposit(name).at("hash").get<std::string>(); }
inline std::string deposit_tx(const std::string& name) { return deposit(name).at("tx").get<std::string>(); }

inline requests::Context context_of(const std::string& intent) {
  const requests::OperationKind kind =
      intent.starts_with("lp_") ? requests::OperationKind::Lp : requests::OperationKind::Bond;
  return {kind, import_fixture().at("intents").at(intent)};
}

// The depositor on the chain of a deposit ("sorvat", "bridge" or "velk").
inline std::string address_on(const std::string& chain) {
  return import_fixture().at("addresses").at(chain).get<std::string>();
}

// A Comet "/tx" answer holding the deposit as included at `height` with `code`.
inline Json tx_reply(const std::string& name, const std::string& hash, const char* height = "101",
                     std::uint32_t code = 0) {
  Json tx_result = Json::object();
  if (code != 0) tx_result["code"] = code;
  return {{"jsonrpc", "2.0"},
          {"id", -1},
          {"result", {{"hash", hash}, {"height", height}, {"index", 0}, {"tx_result", tx_result},
                      {"tx", deposit_tx(name)}}}};
}

}  // namespace velk::recovery_flows::test
