// The LP delivery proof and the LP outcome search against two Cosmos node stand-ins: Sorvat
// answers the maker's locator, Osmosis holds bank sends signed with cosmjs and broadcast through
// its checks, grouped in blocks with the fixture's time and hash.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/chain_proofs/lp_outcome.hpp"
#include "tests/chain_proofs/osmosis_chain.hpp"

namespace velk::chain_proofs::lp_tests {
namespace {

using namespace osmosis_chain;

constexpr const char* kBinding = "LP locator does not bind the saved intent and own host account";
// Seen when the evidence builder is called directly. In the full search the same mismatch just
// drops the transfer, so the late delivery case there expects "nothing".
constexpr const char* kWindow = "LP transfer is outside this root's funding window";
constexpr const char* kFiller = "osmo1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq";

const Json& lp() { return lp_join_fixture()["lp"]; }
std::string lp_text(const char* key) { return lp()[key].get<std::string>(); }
std::string to_lower_hex(const Json& text) {
  std::string out = text.get<std::string>();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Gives a list of one coin, the shape a send's amount takes; a case that needs a bare coin takes
// element 0 of it, and the two-coin case appends to it.
Json coins(const std::string& amount, const std::string& denom) {
  return Json::array({Json{{"denom", denom}, {"amount", amount}}});
}
Json send_to(const std::string& to, const Json& amount) { return Json{{"type", "send"}, {"to", to}, {"amount", amount}}; }
Json delivery_send() { return send_to(lp_text("host_account"), coins(lp_text("amount"), lp_text("denom"))); }

// What the test puts on the two chains; each case bends one part.
struct LpChain {
  // The maker's saved intent: wallet, principal and asset. The locator's own wallet, amount,
  // denomination and asset have to agree with it, so a case can break the binding from either
  // side.
  Json packet;
  Json reply;
  // Kept apart from the reply because it is stored under the operation root, and the node joins
  // the two when it answers.
  Json locator;  // null: the reply has no lp_operation
  // The block's transactions: signing key and messages, in block order.
  std::vector<std::pair<std::string, Json>> block;
  std::vector<std::pair<std::string, Json>> later_block;  // a second block when not empty
};

LpChain lp_chain() {
  LpChain chain;
  // The principal is a JSON integer on purpose. The same digits as text are refused, as the
  // "principal as text" case shows.
  chain.packet = Json{{"SorvatWalletAddress", lp_join_fixture()["wallet"]}, {"ICAPrincipalUnits", 1000000U}, {"AssetDenom", "uatom"}};
  chain.reply = Json{{"resolved", true},
                     {"host_id", "osmosis-1"},
                     {"sorvat_wallet", lp_join_fixture()["wallet"]},
                     {"ica_address", lp()["host_account"]}};
  chain.locator = lp()["locator"];
  const Json filler = Json::array({send_to(kFiller, coins("1", "uosmo"))});
  // Two filler sends come first, so the delivery stands at index 2 of the block. The index cases
  // further down rely on this: 0 is a filler, 2 the delivery and 3 is past the end.
  chain.block = {{lp_text("filler_key"), filler}, {lp_text("filler_key"), filler},
                 {lp_text("sender_key"), Json::array({delivery_send()})}};
  return chain;
}

class LpOutcome : public TwoChains {
 protected:
  void SetUp() override {
    TwoChains::SetUp();
    // The sender and the other account both hold the delivered denomination, so a delivery signed
    // by the wrong key is still accepted by the chain, and it is the search or the proof that has
    // to turn it down. The filler account needs no more than uosmo.
    osmosis_->account(lp_text("sender"), 41, 0, {{"uosmo", "10000000"}, {lp_text("denom"), "5000000"}});
    osmosis_->account(lp_text("filler"), 42, 0, {{"uosmo", "10000000"}});
    osmosis_->account(lp_text("other"), 43, 0, {{"uosmo", "10000000"}, {lp_text("denom"), "5000000"}});
  }

  // Opens a block, broadcasts the transactions in the given order and closes it, so the position
  // in the list becomes the index in the block. It returns void because ASSERT_EQ leaves the
  // function with a plain return; after a refused broadcast the block is left unclosed and the
  // test has already failed.
  void put_block(const std::vector<std::pair<std::string, Json>>& txs, std::optional<std::string> time_ns,
                 std::optional<std::string> hash) {
    osmosis_->block(time_ns, hash);
    for (const auto& [key, messages] : txs) {
      const Json sent = osmosis_->sign_and_broadcast(key, messages);
      ASSERT_EQ(sent["code"], 0) << sent.dump();
    }
    osmosis_->end_block();
  }

  void seed(const LpChain& chain) {
    Json operations = Json::object();
    // The key is the fixture's root even when a case bends operation_root inside the locator. The
    // lookup therefore still finds the entry, and the mismatch is met by the binding check and not
    // by an absent operation.
    if (!chain.locator.is_null()) operations[lp_text("root")] = chain.locator;
    sorvat_->ica(lp_join_fixture()["wallet"].get<std::string>(), "osmosis-1", chain.reply, Json::object(), operations);
    put_block(chain.block, lp_text("block_time_ns"), lp_text("block_hash"));
    // The second block has the same time as the first, so a delivery in it also falls within the
    // funding window and competes with the first one. It has no fixed hash, as the golden evidence
    // does not cover it.
    if (!chain.later_block.empty()) put_block(chain.later_block, lp_text("block_time_ns"), std::nullopt);
  }

  // Builds the saved record the search starts from. The packet has to sit under message and packet
  // in the intent, beside the kind and the root that names the locator.
  static journal::OperationRecord operation(const Json& packet) {
    journal::OperationRecord record;
    record.kind = requests::OperationKind::Lp;
    record.root = lp_text("root");
    record.intent = Json{{"message", {{"packet", packet}}}};
    return record;
  }

  // "evidence", "nothing" or the error text.
  std::string outcome_of(const LpChain& chain) {
    seed(chain);
    auto outcome = find_lp_outcome(services_, operation(chain.packet));
    // The outer result carries an error, and the optional inside tells a proven delivery from none
    // found. "nothing" is therefore a successful search without a match, not a failure.
    if (!outcome) return outcome.error();
    return *outcome ? "evidence" : "nothing";
  }

  std::size_t osmosis_requests() { return osmosis_->requests().size(); }
};

TEST_F(LpOutcome, TablesOfTheBuild) {
  // The shipped sender: a bech32 account of 20 bytes on Osmosis, lower case.
  const std::string sender = settings::built_in_settings().lp_delivery_sender;
  // The length is 4 letters of prefix, the separator 1, 32 characters for 20 bytes (160 bits at 5
  // bits each) and 6 of checksum: 4 + 1 + 32 + 6 = 43.
  EXPECT_EQ(sender.size(), 43U);
  EXPECT_TRUE(sender.starts_with("osmo1"));
  // The search starts at position 5 to skip "osmo1", because the separator and the letter o are
  // not in the bech32 data alphabet. The alphabet has no capitals either, which covers the lower
  // case rule.
  EXPECT_EQ(sender.find_first_not_of("qpzry9x8gf2tvdw0s3jn54khce6mua7l", 5), std::string::npos);
  EXPECT_EQ(lp_host_denom("uosmo").value(), "uosmo");
  EXPECT_EQ(lp_host_denom("uatom").value(), lp_text("denom"));
  EXPECT_EQ(lp_host_denom("ulava").value(), "ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378");
  // Lookup is by exact text: another case, an empty name or a trailing space gives the error and
  // is not tidied into a known asset.
  for (const char* asset : {"uakt", "UOSMO", "", "uosmo "}) EXPECT_EQ(lp_host_denom(asset).error(), "LP host denomination unavailable");
}

TEST_F(LpOutcome, ProvesTheDeliveryIntoTheGoldenEvidence) {
  const LpChain chain = lp_chain();
  seed(chain);
  auto outcome = find_lp_outcome(services_, operation(chain.packet));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  // Comparing the canonical text, and not single fields, makes an added, dropped or retyped field
  // fail here too.
  EXPECT_EQ(canonical_json_text(**outcome), lp_text("evidence"));

  const std::string wallet = lp_join_fixture()["wallet"].get<std::string>();
  const auto locator_requests = sorvat_->requests();
  ASSERT_EQ(locator_requests.size(), 1U);
  EXPECT_EQ(locator_requests[0].target,
            "/rest/native-yield/ica/" + wallet + "?host=osmosis-1&operation_root=" + lp_text("root"));
  const auto requests = osmosis_->requests();
  // One transfer search and one block query, in that order. The two filler sends cause no block
  // query of their own.
  ASSERT_EQ(requests.size(), 2U);
  // Percent escapes may be written with either letter case, so they are brought to upper case
  // before the comparison with the fixture.
  EXPECT_EQ(upper_hex_escapes(requests[0].target), lp_text("search_target"));
  EXPECT_EQ(requests[1].target, "/block?height=" + std::to_string(lp()["height"].get<int>()));
}

TEST_F(LpOutcome, EveryChainChange) {
  const std::string sender_key = lp_text("sender_key");
  const std::string other_key = lp_text("other_key");
  struct Case {
    const char* name;
    std::function<void(LpChain&)> bend;
    std::string expected;
    // False means the search must end on the packet or the locator alone, and the loop then
    // requires that Osmosis saw no request. True adds no check on the number of requests.
    bool reaches_osmosis = true;
  };
  // The expected texts also fix the order of the checks. A pending or absent operation ends the
  // search before the packet is read, so even an unreadable packet gives "nothing". The two
  // malformed host accounts are set in the locator and in the reply together, because a difference
  // between them would stop at the binding check first.
  const Case cases[] = {
      {"as delivered", [](LpChain&) {}, "evidence"},
      {"pending", [](LpChain& c) { c.locator["status"] = "pending"; }, "nothing", false},
      {"no lp_operation", [](LpChain& c) { c.locator = nullptr; }, "nothing", false},
      {"pending with an unreadable packet",
       [](LpChain& c) {
         c.locator["status"] = "pending";
         c.packet["ICAPrincipalUnits"] = "x";
         c.packet.erase("AssetDenom");
       },
       "nothing", false},
      {"wallet missing", [](LpChain& c) { c.packet.erase("SorvatWalletAddress"); },
       "join SorvatWalletAddress missing or malformed", false},
      {"principal as text", [](LpChain& c) { c.packet["ICAPrincipalUnits"] = "1000000"; },
       "Bridge delivery receipt LP principal must be an integer", false},
      {"asset missing", [](LpChain& c) { c.packet.erase("AssetDenom"); }, "join AssetDenom missing or malformed", false},
      {"asset without a host denomination", [](LpChain& c) { c.packet["AssetDenom"] = "uakt"; },
       "LP host denomination unavailable", false},
      {"not resolved", [](LpChain& c) { c.reply["resolved"] = false; }, kBinding, false},
      {"other host", [](LpChain& c) { c.reply["host_id"] = "cosmoshub-4"; }, kBinding, false},
      {"other wallet", [](LpChain& c) { c.reply["sorvat_wallet"] = "sorvat1other"; }, kBinding, false},
      {"other root", [](LpChain& c) { c.locator["operation_root"] = std::string(64, 'a'); }, kBinding, false},
      {"host account not the ICA", [](LpChain& c) { c.reply["ica_address"] = "osmo1other"; }, kBinding, false},
      {"other sender", [](LpChain& c) { c.locator["sender"] = "osmo1other"; }, kBinding, false},
      {"other amount", [](LpChain& c) { c.locator["amount"] = "1000001"; }, kBinding, false},
      {"other denomination", [](LpChain& c) { c.locator["denom"] = "uatom"; }, kBinding, false},
      {"other asset", [](LpChain& c) { c.locator["asset"] = "uosmo"; }, kBinding, false},
      {"host account with a capital",
       [](LpChain& c) { c.locator["host_account"] = c.reply["ica_address"] = "osmo1Abc"; }, "LP host account malformed", false},
      {"host account too short", [](LpChain& c) { c.locator["host_account"] = c.reply["ica_address"] = "osmo"; },
       "LP host account malformed", false},
      {"no delivery in the block", [](LpChain& c) { c.block.pop_back(); }, "nothing"},
      {"two deliveries", [&](LpChain& c) { c.later_block = {{sender_key, Json::array({delivery_send()})}}; },
       "multiple LP transfers fit this root; completion remains unresolved"},
      {"delivery from another account",
       [&](LpChain& c) { c.block.back() = {other_key, Json::array({delivery_send()})}; }, "nothing"},
      {"delivery with a second message",
       [&](LpChain& c) {
         c.block.back() = {sender_key, Json::array({delivery_send(), send_to(kFiller, coins("1", "uosmo"))})};
       },
       "nothing"},
      {"delivery after the window",
       [](LpChain& c) {
         // The block time is 1714564230. With 60 s of slack after the observed time the last
         // accepted second is 1714564229, so the block misses the window by one second.
         c.locator["observed_at_unix"] = "1714564169";  // the block is 61 s later
         c.locator["authorized_at_unix"] = "1714564100";
       },
       "nothing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one fixture object, so both nodes are emptied before each one; otherwise
    // deliveries from earlier cases would be found again. SetUp is then called by hand, since the
    // reset accounts have to be funded anew before a block can be seeded.
    sorvat_->reset("sorvat-1", "sorvat");
    osmosis_->reset("osmosis-1", "osmo");
    SetUp();
    LpChain chain = lp_chain();
    test.bend(chain);
    EXPECT_EQ(outcome_of(chain), test.expected);
    if (!test.reaches_osmosis) {
      EXPECT_EQ(osmosis_requests(), 0U);
    }
  }
}

// The delivery of the fixture as "/tx_search" lists it, and the block it is in.
class LpDeliveryProof : public LpOutcome {
 protected:
  void SetUp() override {
    LpOutcome::SetUp();
    seed(lp_chain());
    // The candidate is the inner result, the form a search list holds, while the block below keeps
    // the whole reply with its "result" level. The proof functions expect exactly this difference.
    candidate_ = osmosis_get("/tx?hash=0x" + lp()["delivery"]["hash"].get<std::string>())["result"];
    block_ = osmosis_get("/block?height=" + std::to_string(lp()["height"].get<int>()));
    locator_ = lp()["locator"];
  }

  // The result of a transaction the sender signs with `messages` (in a block of its own).
  Json signed_candidate(const std::string& key, const Json& messages) {
    const Json sent = osmosis_->sign_and_broadcast(key, messages);
    // EXPECT_EQ and not ASSERT_EQ, because the fatal form cannot be used in a function that
    // returns a value.
    EXPECT_EQ(sent["code"], 0) << sent.dump();
    return osmosis_get("/tx?hash=0x" + sent["hash"].get<std::string>())["result"];
  }

  // Goes straight to the evidence builder with JSON in hand, so the precise reason shows where the
  // full search might report "nothing".
  std::string verdict(const Json& candidate, const Json& block, const Json& locator) {
    auto evidence = build_lp_funding_evidence(*settings_, lp_text("root"), candidate, block, locator);
    if (!evidence) return evidence.error();
    return "evidence";
  }

  Json candidate_;
  Json block_;
  Json locator_;
};

TEST_F(LpDeliveryProof, DeliveryTransactionChecks) {
  const std::string sender_key = lp_text("sender_key");
  struct Case {
    const char* name;
    // A function and not a ready value, so a case that signs a new transaction broadcasts it when
    // its turn comes, inside its own trace.
    std::function<Json()> candidate;
    std::function<void(Json&)> bend_locator;
    std::string expected;
  };
  const std::function<void(Json&)> same = [](Json&) {};
  auto bent = [&](std::function<void(Json&)> bend) {
    // The bend is captured by value, because the returned function outlives the parameter it came
    // from. Each call works on a fresh copy, so candidate_ stays intact for later cases.
    return [this, bend] {
      Json copy = candidate_;
      bend(copy);
      return copy;
    };
  };
  // The hash cases separate form from content: "ABC" is malformed, while 64 letters A are well
  // formed and fail because the hash is checked against the signed bytes. The two-coin send does
  // contain the right coin, which shows that the whole amount must match. A send from another
  // account gets the same text as a changed recipient.
  const Case cases[] = {
      {"as delivered", bent([](Json&) {}), same, "ok"},
      {"hash in lower case", bent([](Json& c) { c["hash"] = to_lower_hex(c["hash"]); }), same, "ok"},
      {"hash missing", bent([](Json& c) { c.erase("hash"); }), same, "join hash missing or malformed"},
      {"hash of other bytes", bent([](Json& c) { c["hash"] = std::string(64, 'A'); }), same,
       "LP delivery signed hash mismatch"},
      {"hash malformed", bent([](Json& c) { c["hash"] = "ABC"; }), same, "queried transaction hash is malformed"},
      {"height a number", bent([](Json& c) { c["height"] = 101; }), same, "malformed tx reply (no height)"},
      {"failed", bent([](Json& c) { c["tx_result"]["code"] = 5U; }), same, "LP delivery transaction failed"},
      {"tx missing", bent([](Json& c) { c.erase("tx"); }), same, "join tx missing or malformed"},
      {"tx not canonical base64", bent([](Json& c) { c["tx"] = c["tx"].get<std::string>() + "\n"; }), same,
       "join tx missing or malformed"},
      {"a second message",
       [&] { return signed_candidate(sender_key, Json::array({delivery_send(), delivery_send()})); }, same,
       "missing/duplicate bond proof field"},
      {"an IBC transfer",
       [&] {
         return signed_candidate(sender_key, Json::array({Json{{"type", "transfer"},
                                                               {"channel", "channel-0"},
                                                               {"receiver", "cosmos1receiver"},
                                                               {"token", coins(lp_text("amount"), lp_text("denom"))[0]}}}));
       },
       same, "LP delivery must be one exact bank send"},
      {"two coins",
       [&] {
         Json amount = coins("5", "uosmo");
         amount.push_back(coins(lp_text("amount"), lp_text("denom"))[0]);
         return signed_candidate(sender_key, Json::array({send_to(lp_text("host_account"), amount)}));
       },
       same, "LP delivery recipient, amount or denomination changed"},
      {"from another account", [&] { return signed_candidate(lp_text("other_key"), Json::array({delivery_send()})); },
       same, "LP delivery recipient, amount or denomination changed"},
      {"locator amount changed", bent([](Json&) {}), [](Json& l) { l["amount"] = "1000001"; },
       "LP delivery recipient, amount or denomination changed"},
      {"locator host account changed", bent([](Json&) {}), [](Json& l) { l["host_account"] = "osmo1other"; },
       "LP delivery recipient, amount or denomination changed"},
      {"locator denomination missing", bent([](Json&) {}), [](Json& l) { l.erase("denom"); },
       "join denom missing or malformed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Json locator = locator_;
    test.bend_locator(locator);
    auto bytes = verify_lp_delivery_tx(*settings_, test.candidate(), locator);
    EXPECT_EQ(bytes ? std::string("ok") : bytes.error(), test.expected);
  }
}

TEST_F(LpDeliveryProof, EvidenceKeepsTheHashesAsReceived) {
  Json candidate = candidate_;
  // Lower case is accepted in the comparison, yet the evidence must carry the text as the node
  // sent it and not a normalised form.
  candidate["hash"] = to_lower_hex(candidate["hash"]);
  Json block = block_;
  block["result"]["block_id"]["hash"] = to_lower_hex(block["result"]["block_id"]["hash"]);
  auto evidence = build_lp_funding_evidence(*settings_, lp_text("root"), candidate, block, locator_);
  ASSERT_TRUE(evidence.ok()) << evidence.error();
  EXPECT_EQ((*evidence)["hostTxHash"], candidate["hash"]);
  EXPECT_EQ((*evidence)["hostBlockHash"], block["result"]["block_id"]["hash"]);
  EXPECT_EQ(evidence->size(), 12U);
}

// Block times and window bounds in seconds since 1970.
std::string rfc3339(std::int64_t seconds) {
  const std::time_t time = seconds;
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

TEST_F(LpDeliveryProof, BlockAndWindowChecks) {
  struct Case {
    const char* name;
    std::string time;
    std::string start, end;  // empty: the fixture's
    std::function<void(Json& candidate, Json& block)> bend;
    std::string expected;
  };
  const auto none = [](Json&, Json&) {};
  const std::string fixture_time = block_["result"]["block"]["header"]["time"].get<std::string>();
  // With A the authorized and O the observed time, a block time T passes when A - 60 <= T <= O +
  // 60 and A <= O <= A + 3600. For 1000 and 1100 that is 940 to 1160. Fractions are dropped:
  // 12:01:00.999999999 counts as 1714564860, exactly O + 60, and the next second fails. A start of
  // 2^63 - 1 is a readable number, though adding the slack to it would leave the signed 64-bit
  // range, and must still end as a plain window error.
  const Case cases[] = {
      {"as delivered", fixture_time, "", "", none, "evidence"},
      {"A - 60", rfc3339(940), "1000", "1100", none, "evidence"},
      {"O + 60", rfc3339(1160), "1000", "1100", none, "evidence"},
      {"A - 61", rfc3339(939), "1000", "1100", none, kWindow},
      {"O + 61", rfc3339(1161), "1000", "1100", none, kWindow},
      {"O = A + 3600", rfc3339(4600), "1000", "4600", none, "evidence"},
      {"O = A + 3601", rfc3339(4601), "1000", "4601", none, kWindow},
      {"O = A - 1", rfc3339(999), "1000", "999", none, kWindow},
      {"fraction ignored", "2024-05-01T12:01:00.999999999Z", "1714564800", "1714564800", none, "evidence"},
      {"a second later", "2024-05-01T12:01:01Z", "1714564800", "1714564800", none, kWindow},
      {"offset", "2024-05-01T14:00:00+02:00", "1714564800", "1714564800", none, "evidence"},
      {"date alone", "2024-05-01", "", "", none, "LP block time malformed"},
      {"time a number", "", "", "", [](Json&, Json& b) { b["result"]["block"]["header"]["time"] = 1714564800; },
       "join time missing or malformed"},
      {"start zero", fixture_time, "0", "", none, "join authorized_at_unix must be positive"},
      {"start 2^63", fixture_time, "9223372036854775808", "", none, "LP start out of range"},
      {"start 2^63 - 1", fixture_time, "9223372036854775807", "9223372036854775807", none, kWindow},
      {"end 2^63", fixture_time, "", "9223372036854775808", none, "LP end out of range"},
      {"end with a sign", fixture_time, "", "+1714564200", none, "join observed_at_unix is not an exact integer"},
      {"index 0 of a block of one", fixture_time, "", "",
       [](Json& c, Json& b) {
         Json& txs = b["result"]["block"]["data"]["txs"];
         // Cuts the block down to the delivery alone, so that index 0 is shown to be a valid
         // position and not taken for a missing one.
         txs = Json::array({txs[2]});
         c["index"] = 0;
       },
       "evidence"},
      {"index past the block", fixture_time, "", "", [](Json& c, Json&) { c["index"] = 3; }, "LP delivery block bytes missing"},
      {"index as text", fixture_time, "", "", [](Json& c, Json&) { c["index"] = "2"; }, "LP delivery index missing"},
      {"index negative", fixture_time, "", "", [](Json& c, Json&) { c["index"] = -1; }, "LP delivery index missing"},
      {"index of another transaction", fixture_time, "", "", [](Json& c, Json&) { c["index"] = 0; },
       "LP delivery is not the exact indexed transaction in this block"},
      {"block bytes not text", fixture_time, "", "", [](Json&, Json& b) { b["result"]["block"]["data"]["txs"][2] = 7; },
       "LP delivery block bytes missing"},
      {"other height", fixture_time, "", "", [](Json&, Json& b) { b["result"]["block"]["header"]["height"] = "102"; },
       "LP delivery block identity mismatch"},
      {"height a number", fixture_time, "", "", [](Json&, Json& b) { b["result"]["block"]["header"]["height"] = 101; },
       "LP delivery block identity mismatch"},
      {"other chain", fixture_time, "", "", [](Json&, Json& b) { b["result"]["block"]["header"]["chain_id"] = "osmo-test-5"; },
       "LP delivery block identity mismatch"},
      {"block hash of 63", fixture_time, "", "",
       [](Json&, Json& b) { b["result"]["block_id"]["hash"] = std::string(63, 'A'); }, "LP block hash malformed"},
      {"block hash not hex", fixture_time, "", "",
       [](Json&, Json& b) { b["result"]["block_id"]["hash"] = std::string(63, 'A') + "G"; }, "LP block hash malformed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Json candidate = candidate_;
    Json block = block_;
    Json locator = locator_;
    // The time is written before the bend runs, so the case with a numeric time can replace the
    // empty text. An empty start or end keeps the locator's value, which means this table cannot
    // express an empty bound.
    block["result"]["block"]["header"]["time"] = test.time;
    if (!test.start.empty()) locator["authorized_at_unix"] = test.start;
    if (!test.end.empty()) locator["observed_at_unix"] = test.end;
    test.bend(candidate, block);
    EXPECT_EQ(verdict(candidate, block, locator), test.expected);
  }
}

// Replies of the transfer search the stand-in serves instead of its own.
TEST_F(LpDeliveryProof, SearchCountsAndLists) {
  // Decoded, the query is "transfer.sender='...'" with the filler's address, quotes included. It
  // fetches the two real filler transactions, which the scripted lists then mix with the delivery.
  const std::string filler_query = "/tx_search?query=%22transfer.sender%3D%27" + lp_text("filler") + "%27%22";
  const Json fillers = osmosis_get(filler_query)["result"]["txs"];
  ASSERT_EQ(fillers.size(), 2U);
  auto search = [](const std::string& count, const Json& txs) {
    Json result{{"txs", txs}};
    // The word "absent" leaves the field out, while an empty string is sent as an empty count;
    // both end in the same error.
    if (count != "absent") result["total_count"] = count;
    return Json{{"jsonrpc", "2.0"}, {"id", -1}, {"result", result}};
  };
  // The delivery stands between two fillers, so the search has to pass over a failing transfer
  // before it and go on to one after it.
  Json three = Json::array({fillers[0], candidate_, fillers[1]});
  Json twenty = Json::array({candidate_});
  // One delivery and 19 fillers make 20 entries, the largest count accepted. The "21" case reuses
  // this list and gets the ambiguity error, not the incomplete one, so the limit is checked before
  // the count is compared with the list.
  for (int k = 0; k < 19; ++k) twenty.push_back(fillers[k % 2]);
  Json numeric_height = candidate_;
  numeric_height["height"] = 101;
  Json without_txs = search("3", three);
  without_txs["result"].erase("txs");
  struct Case {
    const char* name;
    Json reply;
    std::string expected;
    // Blocks are fetched for transfers that pass the delivery checks, so fillers and the numeric
    // height add none. The same transfer listed twice costs two fetches and counts as two matches:
    // entries are not merged by hash.
    std::size_t block_requests;
  };
  const std::string malformed = "LP search count malformed";
  const Case cases[] = {
      {"3", search("3", three), "evidence", 1},
      {"+3", search("+3", three), "evidence", 1},
      {"03", search("03", three), "evidence", 1},
      {"20 with 20", search("20", twenty), "evidence", 1},
      {"21", search("21", twenty), "LP transfer search is ambiguous; no completion inferred", 0},
      {"2 with 1", search("2", Json::array({candidate_})), "LP transfer search is incomplete", 0},
      {"2 with 3", search("2", three), "LP transfer search is incomplete", 0},
      {"a number", Json{{"result", {{"total_count", 3}, {"txs", three}}}}, "join total_count missing or malformed", 0},
      {"absent", search("absent", three), "join total_count missing or malformed", 0},
      {"empty", search("", three), "join total_count missing or malformed", 0},
      {"a lone sign", search("+", three), malformed, 0},
      {"negative", search("-3", three), malformed, 0},
      {"with a letter", search("3x", three), malformed, 0},
      {"2^64", search("18446744073709551616", three), malformed, 0},
      {"txs missing", without_txs, "LP transfer search unavailable", 0},
      {"txs an object", search("0", Json::object()), "LP transfer search unavailable", 0},
      {"no transfers", search("0", Json::array()), "nothing", 0},
      {"only failing transfers", search("2", fillers), "nothing", 0},
      {"a height as number is passed over", search("2", Json::array({numeric_height, candidate_})), "evidence", 1},
      {"the same transfer twice", search("2", Json::array({candidate_, candidate_})),
       "multiple LP transfers fit this root; completion remains unresolved", 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Replaces the search reply alone; the locator and the block still come from what SetUp
    // seeded.
    osmosis_->script(testkit::NodeRoute::comet_tx_search, {testkit::ScriptedReply(200, test.reply.dump())});
    const std::size_t before = osmosis_->requests().size();
    auto outcome = find_lp_outcome(services_, operation(lp_chain().packet));
    EXPECT_EQ(outcome ? (*outcome ? "evidence" : "nothing") : outcome.error(), test.expected);
    // The difference leaves out requests made by earlier cases and by the setup. The 1 is the
    // transfer search itself; the locator request goes to the other node.
    EXPECT_EQ(osmosis_->requests().size() - before, 1 + test.block_requests);
  }
}

TEST_F(LpDeliveryProof, ScriptedRepliesEndTheSearch) {
  struct Case {
    const char* name;
    testkit::CosmosNode* node;
    testkit::NodeRoute route;
    int status;
    std::string body;
    std::string expected;
  };
  // A refused or unreadable reply ends the search with an error, so an outage is not mistaken for
  // "no delivery". A readable block that does not fit, here one of another chain, just rules out
  // its transfer and gives "nothing". A key given twice is refused at the top level and inside an
  // object, even when both values agree; otherwise these bodies would read as pending.
  const Case cases[] = {
      {"locator refused", sorvat_, testkit::NodeRoute::ica_locator, 503, "{}",
       "host receipt request returned 503 Service Unavailable"},
      {"locator not JSON", sorvat_, testkit::NodeRoute::ica_locator, 200, "<html>", "receipt JSON malformed"},
      {"locator with a key twice", sorvat_, testkit::NodeRoute::ica_locator, 200,
       R"({"resolved":true,"lp_operation":{"status":"pending"},"lp_operation":{"status":"pending"}})",
       "receipt JSON malformed"},
      {"locator with a key twice inside", sorvat_, testkit::NodeRoute::ica_locator, 200,
       R"({"lp_operation":{"status":"pending","status":"pending"}})", "receipt JSON malformed"},
      {"search refused", osmosis_, testkit::NodeRoute::comet_tx_search, 500, "{}",
       "host receipt request returned 500 Internal Server Error"},
      {"block refused", osmosis_, testkit::NodeRoute::comet_block, 500, "{}",
       "host receipt request returned 500 Internal Server Error"},
      {"block of another chain", osmosis_, testkit::NodeRoute::comet_block, 200,
       R"({"result":{"block":{"header":{"chain_id":"osmo-test-5"}}}})", "nothing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The scripted route decides how far the search gets: steps before it are answered from the
    // seeded chains, so a block case first passes a real locator and a real transfer search.
    test.node->script(test.route, {testkit::ScriptedReply(test.status, test.body)});
    auto outcome = find_lp_outcome(services_, operation(lp_chain().packet));
    EXPECT_EQ(outcome ? (*outcome ? "evidence" : "nothing") : outcome.error(), test.expected);
  }
}

}  // namespace
}  // namespace velk::chain_proofs::lp_tests
