// The bond and LP intent checks and the intake receipt check against the frozen fixture of
// tests/crosscheck/intake: its intents and replies carry roots computed by an independent writer
// (Python's json and hashlib), and every mutated row has its roots computed anew, so a row stops at
// the rule it is about.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/intake/bond_hosts.hpp"
#include "app/intake/intake_receipt.hpp"
#include "app/intake/intent_checks.hpp"
#include "app/settings/settings.hpp"

namespace velk::intake {
namespace {

const Json& fixture() {
  static const Json doc = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/intake_fixture.json");
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_json(text.str());
    EXPECT_TRUE(parsed) << "intake fixture: " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : Json::object();
  }();
  return doc;
}

const Json& member(const Json& object, std::string_view key) {
  static const Json missing;
  const Json* found = json_member(object, key);
  EXPECT_NE(found, nullptr) << key;
  return found != nullptr ? *found : missing;
}

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// A row's value: its base with the patch applied in order ([pointer, value] sets, [pointer] removes,
// the pointer "" stands for the whole value). The fixture's keys hold no "/" or "~".
Json patched(Json value, const Json& patch) {
  for (const Json& op : patch) {
    const std::string pointer = op[0].get<std::string>();
    if (pointer.empty()) {
      value = op[1];
      continue;
    }
    Json* parent = &value;
    std::size_t start = 1;
    for (std::size_t slash; (slash = pointer.find('/', start)) != std::string::npos; start = slash + 1)
      parent = &(*parent)[pointer.substr(start, slash - start)];
    const std::string key = pointer.substr(start);
    if (op.size() == 1) {
      EXPECT_EQ(parent->erase(key), 1u) << pointer;
    } else {
      (*parent)[key] = op[1];
    }
  }
  return value;
}

Json fixture_intent(std::string_view name) { return member(member(fixture(), "intents"), name); }

std::string outcome(const Result<IntentRoots>& r) {
  if (!r) return r.error();
  return "ok " + r->created_at + " " + r->packet_root + " " + r->message_root;
}

std::string expected_outcome(const Json& row) {
  const std::string expect = text_of(member(row, "expect"));
  if (expect != "ok") return expect;
  const Json& result = member(row, "result");
  return "ok " + text_of(member(result, "createdAt")) + " " + text_of(member(result, "packetRoot")) + " " +
         text_of(member(result, "messageRoot"));
}

template <class Check>
void run_intent_cases(std::string_view table, Check check) {
  const Json& rows = member(fixture(), table);
  ASSERT_GT(rows.size(), 100u);
  for (const Json& row : rows) {
    SCOPED_TRACE(text_of(member(row, "case")));
    const Json intent = patched(fixture_intent(text_of(member(row, "base"))), member(row, "patch"));
    const Json before = intent;
    EXPECT_EQ(outcome(check(intent, text_of(member(row, "wallet")))), expected_outcome(row));
    EXPECT_TRUE(json_structurally_equal(intent, before));
  }
}

TEST(IntentChecks, FixtureValidatorsAreTheBuiltInOnes) {
  const settings::Settings settings = settings::built_in_settings();
  const Json& validators = member(fixture(), "validators");
  ASSERT_EQ(validators.size(), 6u);
  for (const auto& [host, validator] : validators.items()) {
    const auto row = bond_host_defaults(settings, host);
    ASSERT_TRUE(row) << host;
    EXPECT_EQ(row->validator, text_of(validator)) << host;
  }
}

// Mutation -> first text, in rule order: the envelope, the roots (either key order, one order for
// both), each packet field absent, wrong and blank in table order, then the boundary.
TEST(BondIntent, FixtureCases) {
  const settings::Settings settings = settings::built_in_settings();
  run_intent_cases("bond_cases", [&](const Json& intent, const std::string& wallet) {
    return verify_bond_intent(intent, wallet, settings);
  });
}

// The same for LP intents: byte-order roots only, no ValidatorAddress at all, the route table.
TEST(LpIntent, FixtureCases) {
  run_intent_cases("lp_cases",
                   [](const Json& intent, const std::string& wallet) { return verify_lp_intent(intent, wallet); });
}

// Every fixture intent passes its own check and is refused by the other kind's; the folded
// intent's roots are those of the folded order only; each carries deposit fields that conserve.
TEST(IntentChecks, FixtureIntentsAreWhatTheyClaim) {
  const settings::Settings settings = settings::built_in_settings();
  const std::string wallet = text_of(member(fixture(), "wallets")[0]);
  const std::string other = text_of(member(fixture(), "wallets")[1]);
  int bonds = 0, lps = 0;
  for (const auto& [name, intent] : member(fixture(), "intents").items()) {
    SCOPED_TRACE(name);
    const bool bond = name.starts_with("bond/");
    const std::string& owner = name.ends_with("/account1") ? other : wallet;
    const auto own = bond ? verify_bond_intent(intent, owner, settings) : verify_lp_intent(intent, owner);
    EXPECT_EQ(outcome(own), "ok " + text_of(member(intent, "createdAt")) + " " +
                                text_of(member(intent, "packetRoot")) + " " + text_of(member(intent, "messageRoot")));
    const auto other_kind = bond ? verify_lp_intent(intent, owner) : verify_bond_intent(intent, owner, settings);
    EXPECT_EQ(outcome(other_kind), "type mismatch");
    const Json& packet = member(member(intent, "message"), "packet");
    EXPECT_TRUE(packet.contains("SourceDenom"));
    const auto units = [&](const char* key) { return member(packet, key).get<std::int64_t>(); };
    EXPECT_EQ(units("GrossDepositUnits"),
              units("ICAPrincipalUnits") + units("EnteringRelayerGasUnits") + units("SorvatRelayerGasUnits"));
    const bool folded = name == "bond/folded";
    EXPECT_EQ(canonical_json_sha256_hex(packet) == text_of(member(intent, "packetRoot")), !folded);
    EXPECT_EQ(folded_canonical_json_sha256_hex(packet) == text_of(member(intent, "packetRoot")), folded);
    ++(bond ? bonds : lps);
  }
  EXPECT_EQ(bonds, 8);  // the six hosts, the folded roots, account 1
  EXPECT_EQ(lps, 4);    // the three routes, account 1
}

TEST(IntakeReceipt, FixtureCases) {
  const Json& receipt = member(fixture(), "receipt");
  const Json& rows = member(fixture(), "receipt_cases");
  ASSERT_GT(rows.size(), 30u);
  for (const Json& row : rows) {
    SCOPED_TRACE(text_of(member(row, "case")));
    const Json request = patched(member(receipt, "request"), member(row, "request"));
    const Json reply = patched(member(receipt, "reply"), member(row, "reply"));
    const auto checked = verify_intake_receipt(request, reply);
    EXPECT_EQ(checked ? std::string("ok") : checked.error(), text_of(member(row, "expect")));
  }
}

// A tree built in memory holds a non-negative integer signed; it still equals the one read as text.
TEST(IntakeReceipt, IntegersBuiltInMemoryEqualThoseRead) {
  const Json& receipt = member(fixture(), "receipt");
  Json request = member(receipt, "request");
  Json& units = request["intent"]["message"]["packet"]["BondUnits"];
  units = Json(static_cast<std::int64_t>(units.get<std::uint64_t>()));
  ASSERT_TRUE(units.is_number_integer() && !units.is_number_unsigned());
  EXPECT_TRUE(verify_intake_receipt(request, member(receipt, "reply")));
}

}  // namespace
}  // namespace velk::intake
