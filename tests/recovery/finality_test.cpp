// EVM source finality against a JSON-RPC node of the test kit: the "finalized" tag rule, the
// fallback to head confirmations only on the node's own word, and the receipt read again.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/eth_rpc/source_finality.hpp"
#include "tests/recovery/fixture.hpp"

namespace velk::recovery::test {
namespace {

using eth_rpc::EthReceipt;
using eth_rpc::EthReceiptOutcome;
using eth_rpc::EvmFinalityFinal;
using eth_rpc::EvmFinalityPending;

// All letters in lower case, so the upper-cased form tried in the listing test really is a
// different spelling of the same hash.
const std::string kTxHash = "0x" + std::string(64, 'd');

// Asks `evm_source_finality` about one transaction while the node's replies vary. SetUp leaves the
// finalized block and the head alone, so a test whose result depends on them sets them itself.
class Finality : public Saved {
 protected:
  // Source block 1001 with hash 0xbb... listing the transaction, the receipt answered again
  // unchanged.
  void SetUp() override {
    Saved::SetUp();
    evm_node->set_block_listing(1001, 'b', {kTxHash});
    // One reply has to serve repeated reads: several tests ask more than once without setting the
    // receipt again.
    evm_node->set_receipts({FakeEvmNode::result(FakeEvmNode::receipt(kTxHash, 1001, 'b'))});
  }

  // The receipt the caller already holds. The defaults agree with the block and receipt of SetUp,
  // so a test that changes one argument creates exactly one mismatch. The block number is decimal
  // here, while the node speaks hex: 1001 is 0x3e9.
  static EthReceipt mined(std::string block = "1001", char digit = 'b', bool success = true) {
    return EthReceipt{success ? EthReceiptOutcome::Success : EthReceiptOutcome::Reverted, std::move(block),
                      FakeEvmNode::block_hash(digit)};
  }

  Result<eth_rpc::EvmSourceFinality> finality(std::uint64_t chain = 1, const std::optional<EthReceipt>& receipt = mined()) {
    const std::string override_url = std::string("https://") + kRpcHost;
    return eth_rpc::evm_source_finality(services, {std::nullopt, override_url}, kTxHash, chain, receipt);
  }

  // Flattens the three possible outcomes into one string, so a table row can expect any of them.
  // The error is tested first because a failed result holds no variant to read. The finalized
  // block hash is not part of the string and needs its own check.
  static std::string describe(const Result<eth_rpc::EvmSourceFinality>& r) {
    if (!r) return "error: " + r.error();
    if (auto* p = std::get_if<EvmFinalityPending>(&*r)) return "pending: " + p->message;
    const auto& f = std::get<EvmFinalityFinal>(*r);
    return "final: " + f.finalized_block_number + " " + f.finality_method + " head " + f.finalized_head_number +
           " confirmations " + std::to_string(f.finality_confirmations);
  }
};

// Final once the finalized head has reached the mined block, equality included. Confirmations
// count the mined block itself: 1500 - 1001 + 1 = 500, and 1 when both are 1001. A finalized head
// of 1000 is one short, which is pending and not an error.
TEST_F(Finality, TagRuleAndItsPendingAnswer) {
  struct Case {
    std::uint64_t finalized;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1001, "final: 1001 canonical_finalized_block_tag_v1 head 1001 confirmations 1"},
      {1500, "final: 1001 canonical_finalized_block_tag_v1 head 1500 confirmations 500"},
      {1000,
       "pending: Source transaction is mined in block 1001 and is waiting for the authoritative finalized head "
       "(currently 1000)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalized);
    evm_node->set_finalized(FakeEvmNode::result(FakeEvmNode::block(c.finalized, 'f')));
    // The node's call log grows across the cases, so each one compares only what was added after
    // this mark.
    const std::size_t before = evm_node->methods().size();
    auto answer = finality();
    EXPECT_EQ(describe(answer), c.expected);
    // Source block, finalized block, receipt again: also before a pending answer.
    auto methods = evm_node->methods();
    // Exact equality also shows that no request for the latest head is made while the tag works.
    EXPECT_EQ(std::vector<std::string>(methods.begin() + static_cast<long>(before), methods.end()),
              (std::vector<std::string>{"eth_getBlockByNumber", "eth_getBlockByNumber", "eth_getTransactionReceipt"}));
  }
  // The last case left the finalized head at 1000, which would give a pending answer and make the
  // `std::get` below throw.
  evm_node->set_finalized(FakeEvmNode::result(FakeEvmNode::block(1001, 'f')));
  auto final = finality();
  ASSERT_TRUE(final) << final.error();
  const auto& f = std::get<EvmFinalityFinal>(*final);
  // The finalized block sits at the same height but has a hash of f digits, so this tells the two
  // hashes apart.
  EXPECT_EQ(f.finalized_block_hash, FakeEvmNode::block_hash('b'));  // the receipt's block hash
}

// Code and wording must both fit. -32000 fails although its text names the tag, and -32602 fails
// when no text mentions it. For -32601 the padded "Method not found" is accepted, while the longer
// "does not exist" sentence is not. Refused replies surface as errors.
TEST_F(Finality, OnlyTheNodesWordThatItLacksTheTagSwitchesToConfirmations) {
  struct Case {
    const char* name;
    Json finalized_reply;
    std::string expected;
  };
  // 1012 - 1001 + 1 = 12, just enough for the confirmation rule, so a fallback taken wrongly would
  // show up as "final" instead of the expected error.
  evm_node->set_head(FakeEvmNode::result(FakeEvmNode::quantity(1012)));
  const std::string by_head = "final: 1001 canonical_head_confirmations_v1 head 1012 confirmations 12";
  // The message alone says nothing about the tag, so only the data field can cause the switch.
  Json with_data = FakeEvmNode::error(-32602, "bad params");
  with_data["error"]["data"] = "finalized tag not supported";
  // The result alone would be final by the tag and the error alone would switch to confirmations;
  // together they are refused as an envelope and neither is used.
  Json both = FakeEvmNode::result(FakeEvmNode::block(1001, 'f'));
  both["error"] = {{"code", -32601}, {"message", "Method not found"}};
  const std::vector<Case> cases = {
      {"unknown tag", FakeEvmNode::error(-32602, "Unknown block tag: FINALIZED"), by_head},
      {"method not found", FakeEvmNode::error(-32601, " Method not found "), by_head},
      {"words in data", with_data, by_head},
      {"no tag word", FakeEvmNode::error(-32602, "invalid argument 0"), "error: invalid argument 0"},
      {"does not exist", FakeEvmNode::error(-32601, "the method eth_getBlockByNumber does not exist/is not available"),
       "error: the method eth_getBlockByNumber does not exist/is not available"},
      {"other code", FakeEvmNode::error(-32000, "finalized block not supported"),
       "error: finalized block not supported"},
      {"blank message", FakeEvmNode::error(-32601, "  "), "error:   "},
      {"result and error", both, "error: malformed ETH RPC response envelope"},
      {"null finalized block", FakeEvmNode::result(nullptr), "error: authoritative finalized block is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evm_node->set_finalized(c.finalized_reply);
    EXPECT_EQ(describe(finality()), c.expected);
  }
}

// Twelve confirmations are needed, the mined block included: 0x3f3 is 1011 and gives 11, 0x3f4 is
// 1012 and gives 12. A latest head of 1000 is an error here, whereas a finalized head of 1000 is
// merely pending.
TEST_F(Finality, ConfirmationRuleCountsFromTheLatestHead) {
  evm_node->set_finalized(FakeEvmNode::error(-32601, "Method not found"));
  struct Case {
    Json head_reply;
    std::string expected;
  };
  // 0x03f4 has a sufficient value but is refused for its leading zero, and the last envelope, also
  // with a sufficient head, for lacking the "jsonrpc" member.
  const std::vector<Case> cases = {
      {FakeEvmNode::result("0x3e9"), "pending: Source transaction is mined in block 1001 and has 1/12 confirmations."},
      {FakeEvmNode::result("0x3f3"), "pending: Source transaction is mined in block 1001 and has 11/12 confirmations."},
      {FakeEvmNode::result("0x3f4"), "final: 1001 canonical_head_confirmations_v1 head 1012 confirmations 12"},
      {FakeEvmNode::result("0x3e8"), "error: EVM finality head is behind the mined source block"},
      {FakeEvmNode::result("0x0"), "error: latest EVM head has a zero block number"},
      {FakeEvmNode::result("0x03f4"), "error: latest EVM head block number is not a canonical EVM quantity"},
      {FakeEvmNode::result(1012), "error: eth rpc result not a string"},
      {Json{{"id", 1}, {"result", "0x3f4"}}, "error: malformed ETH RPC response envelope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head_reply.dump());
    evm_node->set_head(c.head_reply);
    EXPECT_EQ(describe(finality()), c.expected);
  }
  // Polygon counts the same twelve.
  evm_node->set_head(FakeEvmNode::result("0x3f4"));
  EXPECT_EQ(describe(finality(137)), "final: 1001 canonical_head_confirmations_v1 head 1012 confirmations 12");
}

TEST_F(Finality, RefusalsBeforeAnyCallAndAfterTheSourceBlock) {
  // Far beyond the source block, so no case below can end as pending.
  evm_node->set_finalized(FakeEvmNode::result(FakeEvmNode::block(2000, 'f')));
  EXPECT_EQ(describe(finality(56)), "error: EVM vault-swap finality is not defined for chain 56");
  EXPECT_EQ(describe(finality(1, std::nullopt)), "error: EVM source transaction is not mined");
  EXPECT_EQ(describe(finality(1, mined("1x"))), "error: EVM receipt block number is not canonical decimal");
  // Must stay ahead of the cases below, which do reach the node: the three refusals above are
  // decided from the arguments alone.
  EXPECT_TRUE(evm_node->methods().empty());

  // The block at the receipt's height has another hash, or the node does not know it.
  EXPECT_EQ(describe(finality(1, mined("1001", 'c'))),
            "error: EVM source receipt does not match the canonical block at its mined height");
  EXPECT_EQ(describe(finality(1, mined("1002", 'b'))), "error: canonical source block is null");

  // The block at the receipt's height, number and hash as the receipt names them, lists other
  // transactions only (or none): a receipt naming a real block proves nothing.
  for (const std::vector<std::string>& listed :
       {std::vector<std::string>{"0x" + std::string(64, 'e')}, std::vector<std::string>{}}) {
    // Number and hash still match the receipt, so the listing alone decides.
    evm_node->set_block_listing(1001, 'b', listed);
    EXPECT_EQ(describe(finality()), "error: EVM source block at the receipt's height does not list the transaction");
  }
  // Listed in either case, or as a whole transaction object: final.
  std::string upper = kTxHash;
  // This also turns the "x" of the prefix into "X", which is why the loop below drops two
  // characters and puts "0x" back. The cast matters because `toupper` is undefined for negative
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Json& entry : {Json("0x" + upper.substr(2)), Json{{"hash", kTxHash}, {"nonce", "0x1"}}}) {
    SCOPED_TRACE(entry.dump());
    evm_node->set_block_listing(1001, 'b', {});
    // Edits the stored block directly, since the listing setter takes hashes and could not express
    // a whole transaction object.
    evm_node->with_block(1001, [&](Json& block) { block["transactions"] = Json::array({entry}); });
    EXPECT_EQ(describe(finality()), "final: 1001 canonical_finalized_block_tag_v1 head 2000 confirmations 1000");
  }
}

// With the finalized head at 2000, each case would be final if the receipt were not read a second
// time. The caller's receipt stays the same; only the node's later reply differs. A missing
// receipt or one for another transaction fails with its own error, not as a change.
TEST_F(Finality, AReceiptThatChangedMeanwhileDiscardsTheAnswer) {
  evm_node->set_finalized(FakeEvmNode::result(FakeEvmNode::block(2000, 'f')));
  struct Case {
    const char* name;
    Json fresh;
    std::string expected;
  };
  const std::string changed = "error: EVM source receipt changed while its canonical finality was being checked";
  const std::vector<Case> cases = {
      {"moved to another block", FakeEvmNode::result(FakeEvmNode::receipt(kTxHash, 1003, 'c')), changed},
      {"same height, other hash", FakeEvmNode::result(FakeEvmNode::receipt(kTxHash, 1001, 'c')), changed},
      {"reverted now", FakeEvmNode::result(FakeEvmNode::receipt(kTxHash, 1001, 'b', false)), changed},
      {"gone", FakeEvmNode::result(nullptr), "error: EVM source transaction is not mined"},
      {"another transaction", FakeEvmNode::result(FakeEvmNode::receipt("0x" + std::string(64, 'e'), 1001, 'b')),
       "error: eth transaction receipt hash does not match the requested transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evm_node->set_receipts({c.fresh});
    EXPECT_EQ(describe(finality()), c.expected);
  }
}

TEST_F(Finality, ATransportFailureOfTheTagRequestDoesNotFallBack) {
  // An override on a host nobody serves: the first call fails and the operation with it.
  auto answer =
      eth_rpc::evm_source_finality(services, {std::nullopt, std::string("https://") + kDownHost}, kTxHash, 1, mined());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("eth rpc request failed: ", 0), 0u) << answer.error();

  // The node answers the source block, then fails the "finalized" request with a server error.
  auto calls = std::make_shared<int>(0);
  // The counter is shared by pointer, so the handler can advance it without being mutable and
  // copies of it keep one count.
  rpc_host->on("/", [calls](const testkit::RecordedRequest&) {
    if ((*calls)++ == 0) {
      Json block = FakeEvmNode::block(1001, 'b');
      // The source block must list the transaction, or the operation would stop at that check and
      // never send the "finalized" request.
      block["transactions"] = Json::array({kTxHash});
      return testkit::Reply::json(200, FakeEvmNode::result(block).dump());
    }
    return testkit::Reply::text(502, "bad gateway");
  });
  EXPECT_EQ(describe(finality()), "error: eth rpc returned 502 Bad Gateway");
}

}  // namespace
}  // namespace velk::recovery::test
