/*
 * Drives eth_sign_and_send against scripted nodes, checking which requests are refused, at what
 * stage, and what the journal, the approval window and the node have seen by then. The fixture
 * puts one script behind the override endpoint and another behind the backup, and unlocks a vault
 * whose dialogs are approved. Tests replace single method handlers to make the node fail, lie or
 * report a transaction as mined. A sent transaction stays unresolved in the journal until an
 * outcome or an abandonment is recorded, and it blocks the next new one. Tests that send several
 * therefore mine or abandon between sends.
 */
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "app/eth_send/sign_and_send.hpp"
#include "tests/eth_commands/fixture.hpp"
#include "vault/evm/evm.hpp"

namespace velk::eth_commands::test {
namespace {

// Expected when a new nonce is used while an earlier record on the same account and chain is still
// unresolved.
constexpr const char* kReconcile =
    "another signed transaction requires reconciliation before a new transaction on this account and chain";
const std::string kOverride = std::string("https://") + eth_rpc::testing::kOverrideHost;

// Block 0x10 and its hash of 'b' digits must match what the fixture's eth_getBlockByNumber handler
// answers for that block, or the receipt and the block would disagree.
Json receipt_for(const std::string& hash, const char* status) {
  Json r = Json::object();
  r["transactionHash"] = hash;
  r["blockHash"] = "0x" + std::string(64, 'b');
  r["blockNumber"] = "0x10";
  r["status"] = status;
  return r;
}

// Sign and send against a scripted node reached through the override "rpc": the cases a real
// node does not produce on demand.
class SignAndSend : public EthCommands {
 protected:
  // The default script is a healthy node that accepts every send but has mined nothing. Tests then
  // override only the method they care about, and a later handler for a method takes the place of
  // the earlier one.
  void SetUp() override {
    make_unlocked_vault();
    override_->on("/", node.handler());
    backup_->on("/", backup_node.handler());
    node.result("eth_chainId", "0x1");
    node.on("eth_sendRawTransaction", [this](const Json& call) {
      raw_sent.push_back(call["params"][0].get<std::string>());
      // The answer is computed from the received bytes because the command compares the returned
      // hash with the one it signed.
      return RpcScript::result_reply(hash_of_raw(raw_sent.back()));
    });
    // What a status query of a saved transaction asks: not mined yet; once mined (receipt_for),
    // the block of the receipt, listing every saved transaction, and a finalized block above it.
    node.result("eth_getTransactionReceipt", nullptr);
    node.on("eth_getBlockByNumber", [this](const Json& call) {
      // Block 0x10 (16) is the one receipts point to. Any other request, such as one by tag, gets
      // block 0x20 (32), which lies above it and so makes block 16 count as finalized.
      const bool source = call["params"][0] == "0x10";
      Json mined = Json::array();
      if (source)
        for (const auto& r : records()) mined.push_back(r.hash);
      // The list is built from records() at the time of the query, so transactions saved after
      // SetUp are included.
      return RpcScript::result_reply(Json{{"number", source ? "0x10" : "0x20"},
                                          {"hash", "0x" + std::string(64, source ? 'b' : 'f')},
                                          {"transactions", mined}});
    });
    approve_all();
  }

  // Calls with the same nonce give an identical request, which is what resending relies on. The
  // small numbers keep the review text easy to check: the fee is at most 21000 * 30 = 630000 wei,
  // and the value is 5 wei.
  static Json tx(const std::string& nonce = "0") {
    Json req = Json::object();
    req["chain_id"] = "1";
    req["nonce"] = nonce;
    req["max_priority_fee_per_gas"] = "2";
    req["max_fee_per_gas"] = "30";
    req["gas_limit"] = "21000";
    req["to"] = kSafeLower;
    req["value"] = "5";
    req["data"] = "";
    req["rpc"] = kOverride;
    return req;
  }
  CommandReply send(const Json& req) { return call("eth_sign_and_send", Json{{"req", req}}); }
  // Counts what reached the override's node, including sends it answered with an error.
  std::size_t send_calls() const { return node.params_of("eth_sendRawTransaction").size(); }
  // Resolves every unresolved record of the session, so that the next case starts clean.
  void abandon_all() {
    for (const auto& r : records()) {
      if (r.outcome || r.abandoned_at_ms) continue;
      // The journal needs the unlocked session, which is dereferenced here, so the vault must be
      // unlocked when this runs.
      state->with_session([&](std::optional<UnlockedVault>& s) {
        journal::JournalContext context{*s, vault, *protection};
        // ASSERT_TRUE returns from this lambda only, so after a failure the loop still goes on to
        // the next record.
        ASSERT_TRUE(journal::abandon_transaction_record(context, r.id, r.hash, 1'700'000'000'000));
      });
    }
  }

  // Every saved transaction the node is asked about is mined with this status.
  void mine_every_queried(const char* status) {
    // Takes the place of the null receipt from SetUp and stays in force for later queries, so
    // transactions sent afterwards are also reported as mined.
    node.on("eth_getTransactionReceipt", [status](const Json& call) {
      return RpcScript::result_reply(receipt_for(call["params"][0].get<std::string>(), status));
    });
  }
  // Returns a copy, so a later change to the journal does not show in it. An unknown hash fails
  // the test and gives an empty record.
  journal::TransactionRecord record_with(const std::string& hash) {
    for (auto& r : records())
      if (r.hash == hash) return r;
    ADD_FAILURE() << "no record " << hash;
    return {};
  }

  RpcScript node, backup_node;
  std::vector<std::string> raw_sent;
};

TEST_F(SignAndSend, SendsTheApprovedTransactionOnceJournaled) {
  // The journal is checked inside the handler, the moment the node gets the bytes. A check after
  // send() returns could not tell which came first.
  node.on("eth_sendRawTransaction", [this](const Json& call) {
    const std::string raw = call["params"][0].get<std::string>();
    raw_sent.push_back(raw);
    EXPECT_TRUE(journal_holds(raw.substr(2))) << "the record is on disk before the node has the bytes";
    return RpcScript::result_reply(hash_of_raw(raw));
  });
  auto reply = send(tx());
  ASSERT_EQ(raw_sent.size(), 1u);
  const std::string hash = hash_of_raw(raw_sent[0]);
  EXPECT_TRUE(Replied(reply, R"({"hash":")" + hash + R"("})"));
  auto saved = records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].hash, hash);
  // The journal stores the raw transaction without the "0x" that the node receives.
  EXPECT_EQ("0x" + saved[0].raw_hex, raw_sent[0]);
  EXPECT_EQ(saved[0].chain_id, "1");
  // The whole request is kept, the "rpc" override included.
  EXPECT_EQ(saved[0].request, tx());

  // The approval window showed what moves in words, the review lines, the notice and the exact
  // approved object.
  auto seen = dialogs_seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "VELK Wallet - approve transaction");
  EXPECT_EQ(seen[0].confirm_label, "Approve transaction");
  EXPECT_TRUE(seen[0].fields.empty());
  const std::string checksummed = owner_checksummed();
  // The full text is compared, so any change of wording or layout in the window shows up here. The
  // fee is 21000 * 30 = 630000 wei, or 0.00000000000063 ETH, and the value is 5 wei, or
  // 0.000000000000000005 ETH. The JSON lists its keys in alphabetical order.
  EXPECT_EQ(seen[0].message,
            "Ethereum mainnet (chain 1)\nSend 0.000000000000000005 ETH (5 wei) to " + std::string(kSafeLower) +
                "\nFee at most 0.00000000000063 ETH\n\n"
                "Wallet: " + checksummed + "\nChain: 1\nAction: Native coin transfer\nDestination: " + kSafeLower +
                "\nValue (base units): 5\nMaximum network fee (base units): 630000"
                "\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in base units):\n"
                "{\n  \"transaction\": {\n    \"chain_id\": \"1\",\n    \"data\": \"\",\n    \"gas_limit\": \"21000\",\n"
                "    \"max_fee_per_gas\": \"30\",\n    \"max_priority_fee_per_gas\": \"2\",\n    \"nonce\": \"0\",\n"
                "    \"rpc\": \"" + kOverride + "\",\n    \"to\": \"" + kSafeLower + "\",\n    \"value\": \"5\"\n  },\n"
                "  \"wallet_owner\": \"" + checksummed + "\"\n}");
  // Only the override was asked, without a token.
  EXPECT_EQ(primary_->request_count(), 0u);
  EXPECT_EQ(backup_->request_count(), 0u);
}

TEST_F(SignAndSend, RefusedBeforeAnyRequest) {
  // "0056" is read as 56 and so fails on the chain, not on the number. Spaces and minus signs are
  // not accepted, and 18446744073709551616 is 2^64, one more than 64 bits can hold. The refusal
  // repeats the text as it was given.
  struct Case {
    const char* chain_id;
    const char* error;
  } cases[] = {
      {"56", "EVM vault-swap finality is not defined for chain 56"},
      {"0056", "EVM vault-swap finality is not defined for chain 56"},
      {"", "invalid number: "},
      {"-1", "invalid number: -1"},
      {" 1", "invalid number:  1"},
      {"18446744073709551616", "invalid number: 18446744073709551616"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain_id);
    Json req = tx();
    req["chain_id"] = c.chain_id;
    req.erase("rpc");  // no override: not even the token is asked for
    EXPECT_TRUE(Refused(send(req), c.error));
  }
  // This comes after the loop because nothing in the test switches back. The request is the valid
  // one from tx(), so only the change of machine can explain the refusal.
  use_other_machine();
  EXPECT_TRUE(Refused(send(tx()), eth_send::kSignViewOnlyText));
  EXPECT_EQ(primary_->request_count() + backup_->request_count() + override_->request_count(), 0u);
  EXPECT_TRUE(dialogs_seen().empty());
}

TEST_F(SignAndSend, RefusedAfterTheChainCheckBeforeAnyWindow) {
  // Each row spoils one field of a valid request. "+000" parses as zero and meets the zero-fee
  // rule, while an empty fee is not a number at all. "0x44f649" is valid hex but only three bytes,
  // "0x123" has an odd number of digits, and a capital "0X" prefix is refused for both the address
  // and the data.
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"to", " 0x44f649fc8dc77694e6abef1aa966983dd6ed7c64", "invalid eth address hex"},
      {"to", "0X44f649fc8dc77694e6abef1aa966983dd6ed7c64", "invalid eth address hex"},
      {"to", "0x44f649", "eth address must be 20 bytes"},
      {"data", "0x123", "invalid calldata hex"},
      {"data", "0XABCD", "invalid calldata hex"},
      {"nonce", "-1", "invalid number: -1"},
      {"max_priority_fee_per_gas", "1.5", "invalid number: 1.5"},
      {"max_fee_per_gas", "", "invalid number: "},
      {"max_fee_per_gas", "0", eth_send::kZeroMaxFeeText},
      {"max_fee_per_gas", "+000", eth_send::kZeroMaxFeeText},
      {"gas_limit", "x", "invalid number: x"},
      {"value", "18446744073709551616", "invalid number: 18446744073709551616"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Json req = tx();
    req[c.key] = c.value;
    EXPECT_TRUE(Refused(send(req), c.error));
  }
  // 0x89 is 8 * 16 + 9 = 137, the number the refusal reports.
  node.result("eth_chainId", "0x89");
  EXPECT_TRUE(Refused(send(tx()), "ETH RPC chain-id mismatch: expected 1, got 137"));
  // The value equals the expected 1, but the leading zero breaks the canonical form, so it is
  // refused without being taken as a match.
  node.result("eth_chainId", "0x01");
  EXPECT_TRUE(Refused(send(tx()), "ETH RPC chain id is not a canonical EVM quantity"));
  // One chain id request for each row and one for each of the two replies above: every refusal
  // came after the chain check, and none of them asked twice.
  EXPECT_EQ(node.params_of("eth_chainId").size(), std::size(cases) + 2);
  EXPECT_TRUE(dialogs_seen().empty());
  EXPECT_EQ(journal_file_count(), 0u);
}

TEST_F(SignAndSend, DataRulesInTheReview) {
  const std::string to = kSafeLower;
  // Empty data and a bare "0x" both count as a plain transfer. The method line shows at most the
  // first four bytes exactly as typed: "0xa9059cbb00" is cut to "0xa9059cbb", while "ABCD", only
  // two bytes, appears whole and keeps its capitals. An empty "to" turns the request into a
  // contract creation.
  struct Case {
    const char* data;
    const char* to;      // empty: a contract creation
    std::string said;    // the sentence after the chain's name
    const char* lines;   // the review lines that depend on them
    const char* method;  // null: no method line
  } cases[] = {
      {"", kSafeLower, "Send 0.000000000000000005 ETH (5 wei) to " + to, "Action: Native coin transfer\nDestination: ",
       nullptr},
      {"0x", kSafeLower, "Send 0.000000000000000005 ETH (5 wei) to " + to,
       "Action: Native coin transfer\nDestination: ", nullptr},
      {"ABCD", kSafeLower, "Call contract " + to + ", sending 0.000000000000000005 ETH (5 wei)",
       "Action: Contract call\nDestination: ", "ABCD"},
      {"0xa9059cbb00", kSafeLower, "Call contract " + to + ", sending 0.000000000000000005 ETH (5 wei)",
       "Action: Contract call\nDestination: ", "0xa9059cbb"},
      // The selector is four bytes with or without "0x".
      {"a9059cbb00", kSafeLower, "Call contract " + to + ", sending 0.000000000000000005 ETH (5 wei)",
       "Action: Contract call\nDestination: ", "a9059cbb"},
      // A creation shows no start of its init code as a method.
      {"0x6080604052", "", "Create a contract, sending 0.000000000000000005 ETH (5 wei)",
       "Action: Contract creation\nDestination: (contract creation)\n", nullptr},
  };
  // Each row is really signed and journaled, so it needs a nonce of its own; reusing one would be
  // refused as already taken.
  std::uint64_t nonce = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    Json req = tx(std::to_string(nonce++));
    req["data"] = c.data;
    req["to"] = c.to;
    auto reply = send(req);
    ASSERT_TRUE(reply.ok) << reply.text;
    // The window opened by this send is the last one in the list, which keeps those of the earlier
    // rows.
    const std::string message = dialogs_seen().back().message;
    EXPECT_TRUE(message.starts_with("Ethereum mainnet (chain 1)\n" + c.said + "\nFee at most ")) << message;
    EXPECT_NE(message.find(c.lines), std::string::npos) << message;
    if (c.method != nullptr) {
      EXPECT_NE(message.find("\nMethod: " + std::string(c.method) + "\n"), std::string::npos) << message;
    } else {
      EXPECT_EQ(message.find("\nMethod: "), std::string::npos) << message;
    }
    // Each send reached an outcome before the next one.
    mine_every_queried("0x1");
  }
  auto saved = records();
  ASSERT_EQ(saved.size(), std::size(cases));
}

TEST_F(SignAndSend, CancelledOrChangedSessionStoresNothing) {
  cancel_all();
  EXPECT_TRUE(Refused(send(tx()), "Cancelled in native wallet dialog"));
  EXPECT_EQ(journal_file_count(), 0u);
  EXPECT_EQ(send_calls(), 0u);

  approve_all();
  // Approved, but the vault was locked and unlocked meanwhile.
  dialogs.presenter->hold();
  // The command runs in the background because it cannot finish while its window is held open.
  auto relocked = start("eth_sign_and_send", Json{{"req", tx()}});
  // Locking has to wait until the window is open. Earlier, the command could find the vault locked
  // and fail with that message instead.
  dialogs.presenter->wait_until_open();
  state->lock_vault_session();
  // The same vault is open again, but in a new session, and an approval given for the old session
  // must not carry over to it.
  unlock();
  dialogs.presenter->release();
  EXPECT_TRUE(Refused(relocked.wait(), "native approval expired or the wallet/transaction changed; review again"));
  EXPECT_EQ(journal_file_count(), 0u);
  EXPECT_EQ(send_calls(), 0u);

  // A message over the window's bounds is refused before any window opens.
  Json huge = tx();
  // 16384 hex digits are an even count, 8192 whole bytes, so the calldata itself is well formed
  // and only the size of the review text can be at fault.
  huge["data"] = "0x" + std::string(16'384, 'a');
  // Windows were already opened earlier in this test, so the check compares counts instead of
  // expecting none.
  const std::size_t windows = dialogs_seen().size();
  EXPECT_TRUE(Refused(send(huge), "native review content exceeds its bounds"));
  EXPECT_EQ(dialogs_seen().size(), windows);
  EXPECT_EQ(journal_file_count(), 0u);
}

TEST_F(SignAndSend, LockedVaultIsReportedAfterTheChainCheck) {
  state->lock_vault_session();
  // The lock is noticed only after the node has answered eth_chainId, as the single request shows.
  // A view-only vault, in contrast, is refused without any request.
  EXPECT_TRUE(Refused(send(tx()), "vault is locked"));
  EXPECT_EQ(node.params_of("eth_chainId").size(), 1u);
  EXPECT_TRUE(dialogs_seen().empty());
}

TEST_F(SignAndSend, FailedSendIsRetainedAndBlocksTheNext) {
  node.on("eth_sendRawTransaction", [this](const Json& call) {
    // The bytes are recorded even though the send fails; they are the test's source for the signed
    // hash that the refusal must name.
    raw_sent.push_back(call["params"][0].get<std::string>());
    return testkit::Reply::text(500, "down");
  });
  auto failed = send(tx());
  ASSERT_EQ(raw_sent.size(), 1u);
  const std::string hash = hash_of_raw(raw_sent[0]);
  EXPECT_TRUE(Refused(failed, "eth rpc returned 500 Internal Server Error. Signed transaction " + hash +
                                  " is retained; check Recovery before another payment."));
  ASSERT_EQ(records().size(), 1u);

  // Another transaction on this account and chain: refused by the journal's rules before any
  // approval window opens.
  const std::size_t windows = dialogs_seen().size();
  // Nonce 1 is free, so this refusal is about the unresolved transaction and not about the nonce.
  EXPECT_TRUE(Refused(send(tx("1")), kReconcile));
  EXPECT_EQ(dialogs_seen().size(), windows);
  EXPECT_EQ(records().size(), 1u);
  // The same nonce for another transaction: the nonce is taken, also before the window.
  Json other = tx();
  // Only the value changes, from 5 to 2. With nonce 0 kept, the request no longer matches the
  // saved one and competes with it for the nonce.
  other["value"] = "2";
  EXPECT_TRUE(Refused(send(other), "a different signed transaction already owns this account sequence or nonce"));
  EXPECT_EQ(dialogs_seen().size(), windows);

  // The same request again sends the same bytes.
  node.on("eth_sendRawTransaction", [this](const Json& call) {
    raw_sent.push_back(call["params"][0].get<std::string>());
    return RpcScript::result_reply(hash_of_raw(raw_sent.back()));
  });
  EXPECT_TRUE(Replied(send(tx()), R"({"hash":")" + hash + R"("})"));
  // The list was never cleared, so a size of 2 also shows that neither of the two refused requests
  // reached the node.
  ASSERT_EQ(raw_sent.size(), 2u);
  EXPECT_EQ(raw_sent[1], raw_sent[0]);
}

// The saved records hold the chain id in canonical form: a request written "+1" or "01" must
// re-query them, or the journal would refuse although the chain has the outcome.
TEST_F(SignAndSend, NonCanonicalChainIdReQueriesTheSavedTransactions) {
  // This handler does not add to raw_sent, and the nonces in the loop below depend on that.
  node.on("eth_sendRawTransaction", [](const Json&) { return testkit::Reply::text(500, "down"); });
  ASSERT_FALSE(send(tx()).ok);
  ASSERT_EQ(records().size(), 1u);
  const std::string first = records()[0].hash;
  // From here on the chain has an outcome for the first transaction. The sends below succeed only
  // if the command asks for it.
  mine_every_queried("0x1");
  node.on("eth_sendRawTransaction", [this](const Json& call) {
    raw_sent.push_back(call["params"][0].get<std::string>());
    return RpcScript::result_reply(hash_of_raw(raw_sent.back()));
  });
  for (const char* chain_id : {"+1", "01"}) {
    SCOPED_TRACE(chain_id);
    // raw_sent starts empty here, so the nonces are 1 and then 2; nonce 0 belongs to the failed
    // first send.
    Json req = tx(std::to_string(raw_sent.size() + 1));
    req["chain_id"] = chain_id;
    auto reply = send(req);
    ASSERT_TRUE(reply.ok) << reply.text;
  }
  auto saved = records();
  // The failed first transaction plus one for each spelling of the chain id.
  ASSERT_EQ(saved.size(), 3u);
  for (const auto& r : saved) EXPECT_EQ(r.chain_id, "1");
  for (const auto& r : saved) {
    if (r.hash != first) continue;
    EXPECT_TRUE(r.outcome.has_value()) << "the first record's outcome was found and recorded";
  }
}

TEST_F(SignAndSend, RetainedOutcomesAreAnsweredWithoutSending) {
  // Code 0 stands for success and 1 for a revert. With no code the record is abandoned instead.
  struct Case {
    const char* name;
    std::optional<std::uint32_t> code;  // none: abandoned
    std::optional<std::string> error;   // none: answered with the hash
  } cases[] = {
      {"success", 0u, std::nullopt},
      {"reverted", 1u, "This retained transaction reverted; no new transaction was sent"},
      {"abandoned", std::nullopt, "This saved transaction was abandoned and cannot be resent"},
  };
  std::string signed_hash;
  node.on("eth_sendRawTransaction", [&](const Json& call) {
    signed_hash = hash_of_raw(call["params"][0].get<std::string>());
    return testkit::Reply::text(500, "down");
  });
  std::uint64_t nonce = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is kept so that exactly the same one can be sent again once its record is
    // closed.
    const Json req = tx(std::to_string(nonce++));
    ASSERT_FALSE(send(req).ok);
    const journal::TransactionRecord saved = record_with(signed_hash);
    // The outcome is written straight into the journal, so the second send finds it there without
    // help from the node. Closing the record also matters for the next row, whose new nonce would
    // otherwise be refused as waiting for reconciliation.
    state->with_session([&](std::optional<UnlockedVault>& s) {
      journal::JournalContext context{*s, vault, *protection};
      if (c.code)
        ASSERT_TRUE(journal::record_transaction_outcome(context, saved.id, saved.hash,
                                                        journal::TransactionOutcome{*c.code, "16", std::string(64, 'b')}));
      else
        ASSERT_TRUE(journal::abandon_transaction_record(context, saved.id, saved.hash, 1'700'000'000'000));
    });
    // The count is taken after the failed first send, so any increase would come from the repeated
    // request.
    const std::size_t sends = node.params_of("eth_sendRawTransaction").size();
    auto again = send(req);
    if (c.error)
      EXPECT_TRUE(Refused(again, *c.error));
    else
      EXPECT_TRUE(Replied(again, R"({"hash":")" + saved.hash + R"("})"));
    EXPECT_EQ(node.params_of("eth_sendRawTransaction").size(), sends);
  }
}

std::string retained(const std::string& text, const std::string& hash) {
  return text + ". Signed transaction " + hash + " is retained; check Recovery before another payment.";
}

// Whatever the node answers once the transaction is journaled, a refusal names the retained
// transaction: its JSON-RPC error (the texts real nodes send), a null or malformed result.
TEST_F(SignAndSend, TheNodeMustNameTheSignedHash) {
  using Answer = std::function<testkit::Reply(const std::string& hash)>;
  // The hash is known only once the raw transaction arrives, so each row holds a function that
  // builds the node's answer from it.
  auto result = [](std::function<Json(const std::string&)> value) -> Answer {
    return [value](const std::string& h) { return RpcScript::result_reply(value(h)); };
  };
  auto node_error = [](std::string message) -> Answer {
    return [message](const std::string&) { return RpcScript::error_reply(message); };
  };
  // Builds the expected refusal the same way: the text is fixed when the table is written, the
  // hash is filled in after the send.
  auto fixed = [](std::string text) {
    return [text](const std::string& h) { return retained(text, h); };
  };
  // A message as long and as misleading as a node may make it: escaped and cut in the refusal.
  const std::string hostile = "nonce \xE2\x80\xAE" "wol oot\r\n" + std::string(3 * 1024 * 1024, 'x');
  // The hash is accepted in upper case, without a prefix or with "0X", because these are the same
  // 32 bytes. The short one keeps 64 characters including "0x", which leaves 62 digits or 31
  // bytes. The hostile message has a right-to-left override, line breaks and 3 MiB of padding; its
  // expected text goes through peer_text, so the refusal must show that form and not the raw
  // message.
  struct Case {
    const char* name;
    Answer answer;
    std::function<std::string(const std::string& hash)> error;  // empty text: accepted
  } cases[] = {
      {"upper-case digits",
       result([](const std::string& h) {
         std::string up = h;
         // Starts at index 2 so the "0x" stays in lower case; the capital prefix has a row of its
         // own.
         for (std::size_t i = 2; i < up.size(); ++i) up[i] = static_cast<char>(std::toupper(up[i]));
         return Json(up);
       }),
       [](const std::string&) { return std::string(); }},
      {"no prefix", result([](const std::string& h) { return Json(h.substr(2)); }),
       [](const std::string&) { return std::string(); }},
      {"0X prefix", result([](const std::string& h) { return Json("0X" + h.substr(2)); }),
       [](const std::string&) { return std::string(); }},
      {"another hash", result([](const std::string&) { return Json("0x" + std::string(64, 'c')); }),
       [](const std::string& h) { return "RPC returned the wrong hash; native transaction " + h + " remains retained"; }},
      {"short hash", result([](const std::string& h) { return Json(h.substr(0, 64)); }),
       fixed("RPC transaction hash must be 32 bytes")},
      {"not hex", result([](const std::string&) { return Json("0x" + std::string(64, 'z')); }),
       fixed("invalid RPC transaction hash hex")},
      {"not a string", result([](const std::string&) { return Json(7); }), fixed("eth rpc result not a string")},
      {"null result", result([](const std::string&) { return Json(nullptr); }), fixed("eth rpc result not a string")},
      {"already known", node_error("already known"), fixed("already known")},
      {"nonce too low", node_error("nonce too low"), fixed("nonce too low")},
      {"underpriced", node_error("replacement transaction underpriced"),
       fixed("replacement transaction underpriced")},
      {"insufficient funds", node_error("insufficient funds for gas * price + value"),
       fixed("insufficient funds for gas * price + value")},
      {"error without a message",
       [](const std::string&) {
         // An error object with a code but no message arrives with HTTP status 200, and the
         // refusal falls back to a general text.
         return testkit::Reply::json(200, RpcScript::envelope_text("error", Json{{"code", -32000}}));
       },
       fixed("eth rpc error")},
      {"hostile message", node_error(hostile), fixed(peer_text(hostile))},
  };
  std::uint64_t nonce = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string signed_hash;
    // Replaces the previous row's handler, which refers to variables of a finished loop turn.
    node.on("eth_sendRawTransaction", [&](const Json& call) {
      signed_hash = hash_of_raw(call["params"][0].get<std::string>());
      return c.answer(signed_hash);
    });
    auto reply = send(tx(std::to_string(nonce++)));
    // Has to follow the send, because the expected text contains the hash that the handler has
    // just captured.
    const std::string error = c.error(signed_hash);
    if (error.empty()) {
      EXPECT_TRUE(Replied(reply, R"({"hash":")" + signed_hash + R"("})"));
    } else {
      EXPECT_TRUE(Refused(reply, error));
      EXPECT_FALSE(record_with(signed_hash).outcome.has_value());  // retained
      EXPECT_FALSE(record_with(signed_hash).abandoned_at_ms.has_value());
    }
    // Accepted sends leave an unresolved record too, since the node reports no receipt. Without
    // this, the next row's nonce would be refused as waiting for reconciliation.
    abandon_all();
  }
}

TEST_F(SignAndSend, BlankRpcUsesTheDefaultEndpoints) {
  // The default path ends at the backup here, so this script needs its own answers; those given to
  // the override's node in SetUp do not apply to it.
  backup_node.result("eth_chainId", "0x1");
  backup_node.result("eth_getTransactionReceipt", nullptr);
  backup_node.on("eth_sendRawTransaction", [](const Json& call) {
    return RpcScript::result_reply(hash_of_raw(call["params"][0].get<std::string>()));
  });
  Json req = tx();
  // U+3000 is the ideographic space. The text counts as blank only if Unicode spaces are trimmed
  // as well as plain ones.
  req["rpc"] = " \u3000 ";
  auto reply = send(req);
  ASSERT_TRUE(reply.ok) << reply.text;
  // Only the chain check and the send appear: the journal was empty, so there was no saved
  // transaction to ask about.
  EXPECT_EQ(backup_node.methods(), (std::vector<std::string>{"eth_chainId", "eth_sendRawTransaction"}));
  EXPECT_TRUE(node.calls().empty());
  // The token was asked for (twice: before the chain check and before the send; the failed
  // fetch is remembered).
  std::size_t token_requests = 0;
  // Each comparison adds 1 or 0, which counts the requests for the token.
  for (const auto& r : primary_->requests()) token_requests += r.path == "/session-token";
  EXPECT_EQ(token_requests, 1u);
  // The journal keeps the field as the caller wrote it, spaces included.
  EXPECT_EQ(records()[0].request["rpc"], " \u3000 ");
}

// Without an override the session's token is fetched once, cached, and sent only to the maker's
// endpoint; the reading commands share it.
TEST_F(SignAndSend, TheSessionTokenGoesToTheMakersEndpointOnly) {
  primary_->on("/session-token", testkit::Reply::json(200, R"({"token":"tok-1"})"));
  // The same script now answers behind the primary endpoint, so the handlers from SetUp serve it
  // as well.
  primary_->on("/", node.handler());
  Json req = tx();
  req.erase("rpc");
  ASSERT_TRUE(send(req).ok);
  // The account reading needs these three answers besides the ones already scripted.
  node.result("eth_getTransactionCount", "0x1");
  node.result("eth_getBalance", "0x0");
  node.result("eth_getCode", "0x");
  ASSERT_TRUE(call("eth_account_info", Json{{"address", owner()}}).ok);

  std::size_t token_requests = 0, rpc_requests = 0;
  for (const auto& r : primary_->requests()) {
    if (r.path == "/session-token") {
      ++token_requests;
      // The request that fetches the token cannot carry it yet; every other request to this
      // endpoint must.
      EXPECT_FALSE(r.header("X-API-Key"));
    } else {
      ++rpc_requests;
      EXPECT_EQ(r.header("X-API-Key"), "tok-1");
    }
  }
  EXPECT_EQ(token_requests, 1u);
  // Nine in all, each with the token, although it was fetched only once.
  EXPECT_EQ(rpc_requests, 2u + 7u);  // chain id and send; the seven reads
  EXPECT_EQ(backup_->request_count(), 0u);

  // With an override nothing carries the token (the first one's outcome is found first).
  mine_every_queried("0x1");
  auto second = send(tx("1"));
  ASSERT_TRUE(second.ok) << second.text;
  for (const auto& r : override_->requests()) EXPECT_FALSE(r.header("X-API-Key"));
  EXPECT_EQ(token_requests, 1u);
}

}  // namespace
}  // namespace velk::eth_commands::test
