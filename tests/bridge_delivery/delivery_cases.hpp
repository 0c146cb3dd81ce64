#pragma once
// The bridge delivery cases made independently of the wallet's code
// (tests/crosscheck/bridge_delivery/delivery_cases.json, tests/peers/bridge/make_cases.py): fixed swap
// records of the four rails, delivered replies with the evidence they must yield, and replies broken
// on purpose with the first text the wallet must give.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery::cases {

// The texts of one JSON object's members, by the names of a record's fields.
inline std::string text_of(const Json& object, const char* key) {
  const Json* member = json_member(object, key);
  return member && member->is_string() ? member->get<std::string>() : std::string("<missing ") + key + ">";
}

inline swap_journal::EvmVaultSwapBinding binding_from(const Json& b) {
  return {text_of(b, "chain_id"),     text_of(b, "nonce"),        text_of(b, "owner"),
          text_of(b, "source_amount_base_units"), text_of(b, "rail"), text_of(b, "route_id"),
          text_of(b, "target_asset"), text_of(b, "target_denom"), text_of(b, "recipient"),
          text_of(b, "min_output_base"), text_of(b, "pool"),      text_of(b, "tx_to"),
          text_of(b, "account_id"),   text_of(b, "pay_denom")};
}

// A record waiting for its delivery: the payment, its binding and authorization, status
// "source_succeeded".
inline swap_journal::EvmVaultSwapRecord record_from(const Json& r) {
  swap_journal::EvmVaultSwapRecord record;
  record.schema = swap_journal::swap::kRecordSchemaV3;
  record.status = swap_journal::swap::kStatusSourceSucceeded;
  record.pay_tx = text_of(r, "pay_tx");
  record.binding = binding_from(r.at("binding"));
  const Json& a = r.at("authorization");
  record.authorization = {text_of(a, "schema"), text_of(a, "proof_kind"), text_of(a, "pay_tx"),
                          text_of(a, "evidence_ref"), binding_from(a.at("binding"))};
  return record;
}

// The evidence a valid case must yield, field by field.
inline swap_journal::EvmVaultSwapDeliveryEvidence evidence_from(const Json& e) {
  swap_journal::EvmVaultSwapDeliveryEvidence evidence;
  evidence.schema = text_of(e, "schema");
  evidence.verification = text_of(e, "verification");
  evidence.bridge_origin = text_of(e, "bridge_origin");
  evidence.endpoint_path = text_of(e, "endpoint_path");
  evidence.pay_tx = text_of(e, "pay_tx");
  evidence.authorization_evidence_ref = text_of(e, "authorization_evidence_ref");
  evidence.target_asset = text_of(e, "target_asset");
  evidence.target_denom = text_of(e, "target_denom");
  evidence.recipient = text_of(e, "recipient");
  evidence.source_amount_base_units = text_of(e, "source_amount_base_units");
  evidence.min_output_base = text_of(e, "min_output_base");
  evidence.assigned_vault = text_of(e, "assigned_vault");
  evidence.assigned_vault_account_ref = text_of(e, "assigned_vault_account_ref");
  evidence.assigned_vault_intake = text_of(e, "assigned_vault_intake");
  evidence.assigned_vault_query_block = text_of(e, "assigned_vault_query_block");
  evidence.delivery_denom = text_of(e, "delivery_denom");
  evidence.output_base = text_of(e, "output_base");
  evidence.delivery_ref = text_of(e, "delivery_ref");
  evidence.proof_kind = text_of(e, "proof_kind");
  evidence.bridge_response_json = text_of(e, "bridge_response_json");
  evidence.bridge_response_sha256 = text_of(e, "bridge_response_sha256");
  evidence.fetched_at_unix_ms = e.at("fetched_at_unix_ms").get<std::uint64_t>();
  evidence.delivery_evidence_ref = text_of(e, "delivery_evidence_ref");
  evidence.native_signer = text_of(e, "native_signer");
  evidence.native_signature = text_of(e, "native_signature");
  return evidence;
}

struct ValidCase {
  std::string name;
  std::string record;
  std::string reply_text;
  swap_journal::EvmVaultSwapDeliveryEvidence evidence;
};

struct RefusedCase {
  std::string name;
  std::string record;
  std::string check;  // "common", "settlement" or "cosmos": the check that refuses the reply
  std::string reply_text;
  std::string error;
};

struct DeliveryCases {
  Json file;
  std::map<std::string, swap_journal::EvmVaultSwapRecord> records;
  std::vector<ValidCase> valid;
  std::vector<RefusedCase> refused;

  const swap_journal::EvmVaultSwapRecord& record(const std::string& name) const { return records.at(name); }
};

inline DeliveryCases load_delivery_cases() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bridge_delivery/delivery_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  DeliveryCases cases;
  auto file = parse_json(text.str());
  EXPECT_TRUE(file.ok()) << "the delivery cases file does not read";
  if (!file) return cases;
  cases.file = std::move(*file);
  for (const auto& [name, record] : cases.file.at("records").items()) cases.records.emplace(name, record_from(record));
  for (const Json& row : cases.file.at("valid")) {
    cases.valid.push_back({row.at("name").get<std::string>(), row.at("record").get<std::string>(),
                           row.at("reply_text").get<std::string>(), evidence_from(row.at("evidence"))});
  }
  for (const Json& row : cases.file.at("refused")) {
    cases.refused.push_back({row.at("name").get<std::string>(), row.at("record").get<std::string>(),
                             row.at("check").get<std::string>(), row.at("reply_text").get<std::string>(),
                             row.at("error").get<std::string>()});
  }
  return cases;
}

// Read once per test executable.
inline const DeliveryCases& delivery_cases() {
  static const DeliveryCases cases = load_delivery_cases();
  return cases;
}

// The parsed reply of a case, as the capped reader hands it on (any JSON value here).
inline Json reply_of(const std::string& text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value ? std::move(*value) : Json();
}

}  // namespace velk::bridge_delivery::cases
