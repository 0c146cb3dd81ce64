// The unresolved-transaction blocker: which saved transactions it asks about, and where it stops.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cosmos/broadcast.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "tests/recovery/fixture.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"

namespace velk::recovery::test {
namespace {

using testkit::NodeRoute;
using testkit::ScriptedReply;

class Blocker : public Saved {
 protected:
  Status<std::string> require(journal::TransactionKind kind, std::string_view chain_id) {
    return require_no_pending_transactions(services, *state, kind, chain_id);
  }
  std::string result_of(const Status<std::string>& s) { return s ? "ok" : s.error(); }

  // A second unresolved record of the same account and chain, as a journal written by two
  // processes at once could hold: `from` with another sequence and request, signed again.
  journal::TransactionRecord plant_twin(const journal::TransactionRecord& from, const Json& request) {
    journal::TransactionRecord twin = from;
    twin.sequence = "9";
    twin.request = request;
    twin.id = journal::transaction_record_id(twin.kind, twin.native_signer, twin.chain_id, twin.sequence, twin.hash);
    twin.native_signature = with_vault([&](const UnlockedVault& v) {
      return sign_evidence_digest(v, journal::kTransactionJournalSchema,
                                  as_bytes(journal::transaction_record_signing_bytes(twin)))
          .value();
    });
    auto stored = journal::store_transaction_record(vault, twin, journal::verify_transaction_record);
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : journal::journal_error_message(stored.error()));
    return twin;
  }

  std::size_t node_requests() { return stand_in().requests().size(); }
};

TEST_F(Blocker, AsksOnlyAboutUnresolvedRecordsOfTheKindAndExactChain) {
  // Nothing saved: no request at all.
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)), "ok");

  abandon(journal_cosmos(0, cosmos_request(0)));
  record_outcome(journal_cosmos(1, cosmos_request(1)));
  journal_cosmos(0, cosmos_request(0, [](Json& req) { req["chain_id"] = "VELK-TEST-1"; }), "VELK-TEST-1");
  journal_evm(0, std::string("https://") + kRpcHost);
  ASSERT_EQ(saved().size(), 4u);

  struct Case {
    journal::TransactionKind kind;
    const char* chain_id;
  };
  const std::vector<Case> cases = {
      {journal::TransactionKind::Cosmos, kChainId},  // one abandoned, one resolved
      {journal::TransactionKind::Cosmos, "velk-test-1 "},
      {journal::TransactionKind::Cosmos, "1"},  // the EVM record's chain, other kind
      {journal::TransactionKind::Evm, kChainId},
      {journal::TransactionKind::Evm, "01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain_id);
    EXPECT_EQ(result_of(require(c.kind, c.chain_id)), "ok");
  }
  EXPECT_EQ(node_requests(), 0u);
  EXPECT_EQ(eth_host->request_count(), 0u);
  EXPECT_TRUE(evm_node->methods().empty());

  // The candidates themselves are asked about.
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, "VELK-TEST-1")), "ok");
  EXPECT_EQ(node_requests(), 1u);
  EXPECT_EQ(result_of(require(journal::TransactionKind::Evm, "1")), "ok");
  EXPECT_EQ(evm_node->methods().front(), "eth_chainId");

  state->lock_vault_session();
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)), "vault is locked");
}

TEST_F(Blocker, ACandidateThatLandedNoLongerBlocks) {
  auto first = journal_cosmos(0, cosmos_request(0));
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)), "ok");  // not found: still blocks
  auto refused = try_journal_cosmos(1, cosmos_request(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(journal::journal_error_message(refused.error()),
            "another signed transaction requires reconciliation before a new transaction on this account and chain");

  broadcast(first);
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)), "ok");
  ASSERT_TRUE(saved().at(0).outcome.has_value());
  journal_cosmos(1, cosmos_request(1));  // journaled now
}

TEST_F(Blocker, StopsAtTheFirstFailure) {
  auto first = journal_cosmos(0, cosmos_request(0, [](Json& req) { req["rest"] = node_url("/a"); }));
  plant_twin(first, cosmos_request(0, [](Json& req) { req["rest"] = node_url("/b"); }));
  ASSERT_EQ(saved().size(), 2u);

  stand_in().script(NodeRoute::rest_tx, {ScriptedReply(503, R"({"code":14,"message":"unavailable"})")});
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)),
            "transaction query returned 503 Service Unavailable");
  EXPECT_EQ(node_requests(), 1u);  // the second candidate was not asked about

  // With the node answering again, both are asked about, one after the other.
  EXPECT_EQ(result_of(require(journal::TransactionKind::Cosmos, kChainId)), "ok");
  EXPECT_EQ(node_requests(), 3u);
}

}  // namespace
}  // namespace velk::recovery::test
