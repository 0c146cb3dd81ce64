// The checks that tie fresh chain data to a journaled source outcome, and the outcome a reconcile
// hands the journal.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/vault_swap/source_outcome.hpp"
#include "tests/swap_journal/sample_records.hpp"

namespace velk::vault_swap {
namespace {

using swap_journal::swap_test::hex64;
using swap_journal::swap_test::sample_outcome;
using swap_journal::swap_test::sample_record;

// The record's journaled outcome: success in block 100 with hash 0x33...3.
swap_journal::EvmVaultSwapRecord succeeded(std::string word = "success") {
  // The status stays source-succeeded whatever word is passed, so succeeded("reverted") gives a
  // record whose status and outcome disagree. That lets a case show that the recheck reads the
  // outcome itself and does not rely on the status.
  swap_journal::EvmVaultSwapRecord record = sample_record(swap_journal::swap::kStatusSourceSucceeded);
  record.source_outcome = sample_outcome(std::move(word));
  return record;
}

// Builds the fresh finality result. The defaults, the finalized-tag method and hash 0x33...3,
// agree with the journaled outcome, so a case spells out just what it changes. The count is passed
// in rather than computed from block and head, which lets a case supply one that does not fit.
eth_rpc::EvmFinalityFinal final_of(std::string block, std::string head, std::uint64_t count,
                               std::string method = eth_rpc::kFinalizedTagMethod, std::string hash = hex64('3')) {
  // The initializer is positional and its order differs from the parameters: block, hash, method,
  // head, count. The first four are all strings, so a swapped pair would still compile.
  return {std::move(block), std::move(hash), std::move(method), std::move(head), count};
}

TEST(FreshSourceRecheck, BindsTheSuccessfulOutcomeAndIsConsistentInItself) {
  const struct {
    const char* name;
    swap_journal::EvmVaultSwapRecord record;
    eth_rpc::EvmFinalityFinal fresh;
    // Empty means the recheck must pass; otherwise the whole error text has to match.
    std::optional<std::string> error;
  } cases[] = {
      {"tag rule, head at the block", succeeded(), final_of("100", "100", 1), std::nullopt},
      {"tag rule, another head than journaled", succeeded(), final_of("100", "140", 41), std::nullopt},
      {"confirmations, 12 deep", succeeded(), final_of("100", "111", 12, eth_rpc::kHeadConfirmationsMethod), std::nullopt},
      {"confirmations, 11 deep", succeeded(), final_of("100", "110", 11, eth_rpc::kHeadConfirmationsMethod),
       "fresh EVM confirmation fallback has not reached the required depth"},
      {"count that is not head - block + 1", succeeded(), final_of("100", "110", 12, eth_rpc::kHeadConfirmationsMethod),
       "fresh EVM finality confirmation count is inconsistent"},
      {"head with a leading zero", succeeded(), final_of("100", "0110", 11),
       "fresh EVM finality contains a noncanonical block number"},
      {"empty head", succeeded(), final_of("100", "", 1), "fresh EVM finality contains a noncanonical block number"},
      {"head above 128 bits", succeeded(), final_of("100", std::string(40, '9'), 1),
       "fresh EVM finality head exceeds native bounds"},
      {"head behind the block", succeeded(), final_of("100", "99", 0), "EVM finality head is behind the mined source block"},
      {"another block hash", succeeded(), final_of("100", "100", 1, eth_rpc::kFinalizedTagMethod, hex64('9')),
       "fresh EVM finality does not bind the signed successful source outcome"},
      {"another block", succeeded(), final_of("101", "101", 1),
       "fresh EVM finality does not bind the signed successful source outcome"},
      {"a reverted outcome", succeeded("reverted"), final_of("100", "100", 1),
       "fresh EVM finality does not bind the signed successful source outcome"},
      {"an unknown method", succeeded(), final_of("100", "100", 1, "canonical_guess_v1"),
       "fresh EVM finality method is unsupported"},
      {"no outcome", sample_record(swap_journal::swap::kStatusSourceSucceeded), final_of("100", "100", 1),
       "Bridge delivery requires a signed source outcome"},
  };
  // Taken by value because the body may clear the outcome of its own copy.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // The case is picked out by its label, so renaming it in the table means changing this string
    // too.
    if (std::string(c.name) == "no outcome") c.record.source_outcome.reset();
    const auto checked = recheck_source_before_delivery(c.record, c.fresh);
    if (c.error) {
      // A fatal assertion, so error() is not compared on a result that passed; it also ends the
      // test before the remaining cases.
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked.ok()) << checked.error();
    }
  }
}

TEST(FreshSourceReceipt, MustRepeatTheJournaledOutcome) {
  // The matching receipt is checked first, so the refusals below come from the one thing each case
  // changes. It is used again with the record that has no outcome.
  const eth_rpc::EthReceipt same{eth_rpc::EthReceiptOutcome::Success, "100", hex64('3')};
  EXPECT_TRUE(require_fresh_receipt_matches_outcome(succeeded(), same).ok());
  const std::string mismatch = "fresh EVM source receipt does not match the signed journaled outcome";
  swap_journal::EvmVaultSwapRecord no_outcome = succeeded();
  no_outcome.source_outcome.reset();
  const struct {
    const char* name;
    swap_journal::EvmVaultSwapRecord record;
    // An empty receipt stands for a transaction that is not mined, which has its own error instead
    // of the mismatch text.
    std::optional<eth_rpc::EthReceipt> fresh;
    std::string error;
  } cases[] = {
      {"reverted now", succeeded(), eth_rpc::EthReceipt{eth_rpc::EthReceiptOutcome::Reverted, "100", hex64('3')}, mismatch},
      {"another block", succeeded(), eth_rpc::EthReceipt{eth_rpc::EthReceiptOutcome::Success, "101", hex64('3')}, mismatch},
      {"another hash", succeeded(), eth_rpc::EthReceipt{eth_rpc::EthReceiptOutcome::Success, "100", hex64('8')}, mismatch},
      {"not mined", succeeded(), std::nullopt, "EVM source transaction is not mined"},
      {"no outcome", no_outcome, same, "source-succeeded EVM vault swap has no signed source outcome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = require_fresh_receipt_matches_outcome(c.record, c.fresh);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }
}

// An outcome observed at 2025-01-01T00:00:00.999Z carries 1735689600999, and the journal's
// fields start empty.
TEST(SourceOutcome, IsBuiltFromTheRecordAndTheFinalResult) {
  // A prepared record is enough here, since the outcome word, finality and time are passed in
  // separately.
  const swap_journal::EvmVaultSwapRecord record = sample_record(swap_journal::swap::kStatusPrepared);
  const auto outcome = build_source_outcome(record, kOutcomeReverted, final_of("100", "140", 41), 1735689600999);
  // The schema and verification names are written out as literals, so a change to either stored
  // string fails here.
  EXPECT_EQ(outcome.schema, "wallet.evm_vault_swap.source_outcome.v2");
  EXPECT_EQ(outcome.verification, "native_rpc_exact_finalized_receipt_signed_v2");
  EXPECT_EQ(outcome.chain_id, record.binding.chain_id);
  EXPECT_EQ(outcome.pay_tx, record.pay_tx);
  EXPECT_EQ(outcome.outcome, "reverted");
  EXPECT_EQ(outcome.finalized_block_number, "100");
  EXPECT_EQ(outcome.finalized_block_hash, hex64('3'));
  EXPECT_EQ(outcome.finality_method, eth_rpc::kFinalizedTagMethod);
  EXPECT_EQ(outcome.finalized_head_number, "140");
  EXPECT_EQ(outcome.finality_confirmations, 41u);
  // The trailing 999 shows that the milliseconds are kept and not rounded to a whole second.
  EXPECT_EQ(outcome.observed_at_unix_ms, 1735689600999u);
  EXPECT_TRUE(outcome.outcome_ref.empty() && outcome.native_signer.empty() && outcome.native_signature.empty());
}

}  // namespace
}  // namespace velk::vault_swap
