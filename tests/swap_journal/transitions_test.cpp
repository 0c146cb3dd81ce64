// Moving a swap on with its source outcome and its delivery: every status against every kind of
// evidence, what a refusal leaves, and the largest reply a delivery keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/swap_journal/prepare_support.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_transitions.hpp"

namespace velk::swap_journal::swap_test {
namespace {

constexpr const char* kBadTransitionText = "the EVM vault swap cannot make that lifecycle transition";
constexpr const char* kOutcomeConflictText = "a different native source outcome is already bound to this EVM vault swap";
constexpr const char* kDeliveryConflictText = "a different native Bridge delivery is already bound to this EVM vault swap";

class TransitionTest : public SwapDirectory {
 protected:
  EvmVaultSwapBinding binding() const { return eth_cosmos_binding(signer_of(*first)); }
  EvmVaultSwapRecord in(const std::string& status, const SwapHooks& hooks = {}) const {
    return record_in(*first, binding(), status, hooks);
  }
  void place(const EvmVaultSwapRecord& r) { put_bytes(r.pay_tx.substr(2), ext_of(r.status), evm_vault_swap_record_json(r)); }
};

TEST_F(TransitionTest, EveryStatusAgainstEveryEvidence) {
  const EvmVaultSwapSourceOutcome success = unsigned_outcome(*in("source_succeeded").source_outcome);
  const EvmVaultSwapSourceOutcome reverted = unsigned_outcome(*in("source_reverted_manual").source_outcome);
  EvmVaultSwapSourceOutcome success_seen_again = success;
  success_seen_again.observed_at_unix_ms += 60000;
  success_seen_again.finality_method = "canonical_head_confirmations_v1";
  success_seen_again.finalized_head_number = "19000012";
  success_seen_again.finality_confirmations = 13;
  EvmVaultSwapSourceOutcome other_block = success;
  other_block.finalized_block_hash = "0x" + crypto::sha256_hex(as_bytes("another block"));
  const EvmVaultSwapDeliveryEvidence delivery = unsigned_delivery(*in("delivered").delivery);
  EvmVaultSwapDeliveryEvidence delivery_fetched_again = delivery;
  delivery_fetched_again.fetched_at_unix_ms += 60000;
  SwapHooks more_output;
  more_output.delivery = [](EvmVaultSwapDeliveryEvidence& e) { e.output_base = "996000"; };
  const EvmVaultSwapDeliveryEvidence other_output = unsigned_delivery(*in("delivered", more_output).delivery);

  struct Step {
    const char* name;
    std::string status;  // the stored swap's
    const EvmVaultSwapSourceOutcome* outcome;
    const EvmVaultSwapDeliveryEvidence* delivery;
    std::string answer;  // a status word: the record in that status; else the refusal
    bool upper_case_pay_tx = false;
  };
  const Step steps[] = {
      {"prepared, success", "prepared", &success, nullptr, "source_succeeded"},
      {"prepared, success, pay_tx in capitals", "prepared", &success, nullptr, "source_succeeded", true},
      {"prepared, reverted", "prepared", &reverted, nullptr, "source_reverted_manual"},
      {"prepared, delivery", "prepared", nullptr, &delivery, kBadTransitionText},
      {"succeeded, same outcome seen again", "source_succeeded", &success_seen_again, nullptr, "source_succeeded"},
      {"succeeded, another block", "source_succeeded", &other_block, nullptr, kOutcomeConflictText},
      {"succeeded, reverted", "source_succeeded", &reverted, nullptr, kOutcomeConflictText},
      {"succeeded, delivery", "source_succeeded", nullptr, &delivery, "delivered"},
      {"reverted, same outcome", "source_reverted_manual", &reverted, nullptr, "source_reverted_manual"},
      {"reverted, success", "source_reverted_manual", &success, nullptr, kOutcomeConflictText},
      {"reverted, delivery", "source_reverted_manual", nullptr, &delivery, kBadTransitionText},
      {"delivered, same outcome seen again", "delivered", &success_seen_again, nullptr, "delivered"},
      {"delivered, another block", "delivered", &other_block, nullptr, kOutcomeConflictText},
      {"delivered, same delivery fetched again", "delivered", nullptr, &delivery_fetched_again, "delivered"},
      {"delivered, another output", "delivered", nullptr, &other_output, kDeliveryConflictText},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    fs::remove_all(swap_dir());
    const EvmVaultSwapRecord stored = in(s.status);
    place(stored);
    const auto before = snapshot(swap_dir());
    std::string pay_tx = stored.pay_tx;
    if (s.upper_case_pay_tx) {
      for (char& c : pay_tx) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto answer = s.outcome ? record_evm_vault_swap_source_outcome(context(*first), pay_tx, *s.outcome)
                                  : record_evm_vault_swap_delivery(context(*first), pay_tx, *s.delivery);
    if (s.answer.find(' ') != std::string::npos) {
      EXPECT_EQ(kind_text(answer), s.answer);
      EXPECT_EQ(snapshot(swap_dir()), before);
      continue;
    }
    ASSERT_TRUE(answer.ok()) << kind_text(answer);
    const EvmVaultSwapRecord expected = in(s.answer);
    EXPECT_EQ(*answer, expected);
    EXPECT_EQ(names(), std::vector<std::string>{stored.pay_tx.substr(2) + "." + ext_of(s.answer)});
    if (s.answer == s.status) {
      EXPECT_EQ(snapshot(swap_dir()), before);
    }
    const auto loaded = load_evm_vault_swap(context(*first), stored.pay_tx);
    ASSERT_TRUE(loaded.ok()) << kind_text(loaded);
    EXPECT_EQ(*loaded, expected);
  }
}

// Closing a swap whose payment can never be mined: only from "prepared", under the "closed" name,
// the signed closure checked on every read; its nonce stays taken, the swap is no longer live
// and nothing is outstanding.
TEST_F(TransitionTest, ClosingASwapThatCanNeverBeMined) {
  const EvmVaultSwapRecord prepared = in("prepared");
  const EvmVaultSwapClosure closure = never_mined_closure(prepared);
  EvmVaultSwapClosure count_at_nonce = closure;
  count_at_nonce.observed_transaction_count = prepared.binding.nonce;
  EvmVaultSwapClosure three_endpoints = closure;
  three_endpoints.endpoints_asked = 3;
  EvmVaultSwapClosure signed_already = closure;
  signed_already.native_signer = signer_of(*first);
  // Closures of two distinct endpoints: the nonce used elsewhere, or above the chain's count.
  EvmVaultSwapClosure used = closure;
  used.verification = swap::kClosureVerificationNonceUsed;
  EvmVaultSwapClosure used_one_endpoint = used;
  used_one_endpoint.endpoints_asked = 1;
  EvmVaultSwapClosure gap = closure;
  gap.verification = swap::kClosureVerificationNonceGap;
  gap.observed_transaction_count = "0";
  EvmVaultSwapClosure gap_past_nonce = gap;
  gap_past_nonce.observed_transaction_count = closure.observed_transaction_count;
  const struct {
    const char* name;
    std::string status;
    const EvmVaultSwapClosure* closure;
    std::string answer;
  } steps[] = {
      {"prepared", "prepared", &closure, "closed_never_mined"},
      {"the count not past the nonce", "prepared", &count_at_nonce, kSwapCorruptText},
      {"three endpoints", "prepared", &three_endpoints, kSwapCorruptText},
      {"two endpoints, nonce used", "prepared", &used, "closed_never_mined"},
      {"two-endpoint form with one", "prepared", &used_one_endpoint, kSwapCorruptText},
      {"two endpoints, nonce above the count", "prepared", &gap, "closed_never_mined"},
      {"gap form with the count past the nonce", "prepared", &gap_past_nonce, kSwapCorruptText},
      {"signed by the caller", "prepared", &signed_already, "invalid EVM vault-swap binding"},
      {"paid", "source_succeeded", &closure, kBadTransitionText},
      {"reverted", "source_reverted_manual", &closure, kBadTransitionText},
      {"delivered", "delivered", &closure, kBadTransitionText},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    fs::remove_all(swap_dir());
    const EvmVaultSwapRecord stored = in(s.status);
    place(stored);
    const auto before = snapshot(swap_dir());
    const auto answer = close_evm_vault_swap_never_mined(context(*first), stored.pay_tx, *s.closure);
    if (s.answer.find(' ') != std::string::npos) {
      EXPECT_EQ(kind_text(answer), s.answer);
      EXPECT_EQ(snapshot(swap_dir()), before);
      continue;
    }
    ASSERT_TRUE(answer.ok()) << kind_text(answer);
    EXPECT_EQ(answer->status, s.answer);
    EXPECT_EQ(answer->raw_tx, stored.raw_tx);
    EXPECT_EQ(answer->authorization, stored.authorization);
    ASSERT_TRUE(answer->closure);
    EXPECT_EQ(answer->closure->native_signer, signer_of(*first));
    EXPECT_EQ(names(), std::vector<std::string>{stored.pay_tx.substr(2) + ".closed"});
    // Again: the record as it stands, nothing written.
    const auto closed = snapshot(swap_dir());
    EXPECT_EQ(*close_evm_vault_swap_never_mined(context(*first), stored.pay_tx, closure), *answer);
    EXPECT_EQ(snapshot(swap_dir()), closed);
    EXPECT_EQ(*load_evm_vault_swap(context(*first), stored.pay_tx), *answer);
    // A closure over a nonce the chain had not reached leaves the nonce free.
    const bool frees = s.closure == &gap;
    EXPECT_EQ(swap_owns_evm_nonce(*first, vault_path, stored.binding.chain_id, stored.binding.nonce).value(), !frees);
    EXPECT_FALSE(swap_owns_evm_nonce(*first, vault_path, stored.binding.chain_id, "999").value());
    EXPECT_FALSE(has_outstanding_evm_vault_swaps(vault_path).value());

    // A process stop between the write and the rename: the next read finishes the rename.
    fs::remove_all(swap_dir());
    put_bytes(stored.pay_tx.substr(2), "bin", evm_vault_swap_record_json(*answer));
    EXPECT_TRUE(has_outstanding_evm_vault_swaps(vault_path).value());
    EXPECT_EQ(*load_evm_vault_swap(context(*first), stored.pay_tx), *answer);
    EXPECT_EQ(names(), std::vector<std::string>{stored.pay_tx.substr(2) + ".closed"});

    // A closure that no longer holds, a closure on a live status, or a closed record under
    // another name are corrupt.
    const struct {
      const char* name;
      std::function<void(EvmVaultSwapRecord&)> edit;
      std::string ext;
    } tampered[] = {
        {"another count", [](EvmVaultSwapRecord& r) { r.closure->observed_transaction_count += "0"; }, "closed"},
        {"no closure", [](EvmVaultSwapRecord& r) { r.closure.reset(); }, "closed"},
        {"a prepared record with a closure", [](EvmVaultSwapRecord& r) { r.status = "prepared"; }, "bin"},
        {"under the reverted name", [](EvmVaultSwapRecord&) {}, "reverted"},
    };
    for (const auto& t : tampered) {
      SCOPED_TRACE(t.name);
      fs::remove_all(swap_dir());
      EvmVaultSwapRecord edited = *answer;
      t.edit(edited);
      put_bytes(stored.pay_tx.substr(2), t.ext, evm_vault_swap_record_json(edited));
      EXPECT_EQ(kind_text(load_evm_vault_swap(context(*first), stored.pay_tx)), kSwapCorruptText);
      EXPECT_TRUE(has_outstanding_evm_vault_swaps(vault_path).value());
    }
  }
}

// A closed swap whose payment a node later shows mined: opened again under "bin" with the signed
// reopening beside its closure, live once more, and on to its outcome like any paid swap; a closed
// file of the first closures still loads; a reopened swap whose receipt has gone may be closed anew.
TEST_F(TransitionTest, ReopeningAClosedSwapWhosePaymentWasMined) {
  const EvmVaultSwapRecord prepared = in("prepared");
  EvmVaultSwapClosure closure = never_mined_closure(prepared);
  closure.endpoints_asked = 1;  // as the first closures were written
  place(prepared);
  const EvmVaultSwapRecord closed = *close_evm_vault_swap_never_mined(context(*first), prepared.pay_tx, closure);
  const EvmVaultSwapSourceOutcome success = unsigned_outcome(*in("source_succeeded").source_outcome);
  EvmVaultSwapReopening reopening = reopening_of(prepared, swap::kReopeningVerification, success.finalized_block_number,
                                                 success.finalized_block_hash);

  // Only a closed swap is opened again.
  EXPECT_EQ(kind_text(record_evm_vault_swap_source_outcome(context(*first), prepared.pay_tx, success)),
            kBadTransitionText);
  const auto reopened = reopen_evm_vault_swap(context(*first), prepared.pay_tx, reopening);
  ASSERT_TRUE(reopened.ok()) << kind_text(reopened);
  EXPECT_EQ(reopened->status, "prepared");
  EXPECT_EQ(reopened->closure, closed.closure);
  ASSERT_TRUE(reopened->reopening);
  EXPECT_EQ(reopened->reopening->closure_ref, closed.closure->closure_ref);
  EXPECT_EQ(reopened->reopening->native_signer, signer_of(*first));
  EXPECT_EQ(names(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".bin"});
  EXPECT_TRUE(has_outstanding_evm_vault_swaps(vault_path).value());
  EXPECT_TRUE(swap_owns_evm_nonce(*first, vault_path, prepared.binding.chain_id, "999").value());
  // The same receipt again answers the record; another is refused.
  EXPECT_EQ(*reopen_evm_vault_swap(context(*first), prepared.pay_tx, reopening), *reopened);
  EvmVaultSwapReopening elsewhere = reopening;
  elsewhere.receipt_block_number = "1";
  EXPECT_EQ(kind_text(reopen_evm_vault_swap(context(*first), prepared.pay_tx, elsewhere)), kBadTransitionText);

  // A process stop between the write over the closed file and the move: the next read moves it.
  fs::remove_all(swap_dir());
  put_bytes(prepared.pay_tx.substr(2), "closed", evm_vault_swap_record_json(*reopened));
  EXPECT_EQ(*load_evm_vault_swap(context(*first), prepared.pay_tx), *reopened);
  EXPECT_EQ(names(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".bin"});

  // Tampered reopenings are corrupt.
  const struct {
    const char* name;
    std::function<void(EvmVaultSwapRecord&)> edit;
    std::string ext;
  } tampered[] = {
      {"another closure named", [](EvmVaultSwapRecord& r) { r.reopening->closure_ref = r.pay_tx; }, "bin"},
      {"another block", [](EvmVaultSwapRecord& r) { r.reopening->receipt_block_number += "0"; }, "bin"},
      {"no closure", [](EvmVaultSwapRecord& r) { r.closure.reset(); }, "bin"},
      {"still closed", [](EvmVaultSwapRecord& r) { r.status = "closed_never_mined"; }, "closed"},
  };
  for (const auto& t : tampered) {
    SCOPED_TRACE(t.name);
    fs::remove_all(swap_dir());
    EvmVaultSwapRecord edited = *reopened;
    t.edit(edited);
    put_bytes(prepared.pay_tx.substr(2), t.ext, evm_vault_swap_record_json(edited));
    EXPECT_EQ(kind_text(load_evm_vault_swap(context(*first), prepared.pay_tx)), kSwapCorruptText);
  }

  // On to its outcome, keeping both pieces of evidence.
  fs::remove_all(swap_dir());
  place(*reopened);
  const auto succeeded = record_evm_vault_swap_source_outcome(context(*first), prepared.pay_tx, success);
  ASSERT_TRUE(succeeded.ok()) << kind_text(succeeded);
  EXPECT_EQ(succeeded->status, "source_succeeded");
  EXPECT_EQ(succeeded->reopening, reopened->reopening);

  // Its receipt gone again (a node that showed one no longer does): closed anew, the new closure
  // in the place of the old one, which goes with its reopening to the record's history.
  fs::remove_all(swap_dir());
  place(*reopened);
  closure.observed_at_unix_ms += 1;
  const auto again = close_evm_vault_swap_never_mined(context(*first), prepared.pay_tx, closure);
  ASSERT_TRUE(again.ok()) << kind_text(again);
  EXPECT_EQ(again->status, "closed_never_mined");
  EXPECT_FALSE(again->reopening);
  EXPECT_EQ(again->closure->observed_at_unix_ms, closure.observed_at_unix_ms);
  EXPECT_EQ(*load_evm_vault_swap(context(*first), prepared.pay_tx), *again);
  ASSERT_TRUE(again->earlier);
  const Json kept = Json::parse(*again->earlier);
  ASSERT_EQ(kept.size(), 1u) << *again->earlier;
  EXPECT_EQ(kept[0]["closure"]["closure_ref"], closed.closure->closure_ref);
  EXPECT_EQ(kept[0]["closure"]["native_signature"], closed.closure->native_signature);
  EXPECT_EQ(kept[0]["reopening"]["reopening_ref"], reopened->reopening->reopening_ref);
  EXPECT_EQ(kept[0]["reopening"]["receipt_block_hash"], reopening.receipt_block_hash);

  // Opened and closed once more: both earlier rounds kept, oldest first.
  reopening.observed_at_unix_ms += 1;
  const auto second_open = reopen_evm_vault_swap(context(*first), prepared.pay_tx, reopening);
  ASSERT_TRUE(second_open.ok()) << kind_text(second_open);
  EXPECT_EQ(second_open->earlier, again->earlier);
  closure.observed_at_unix_ms += 1;
  const auto third = close_evm_vault_swap_never_mined(context(*first), prepared.pay_tx, closure);
  ASSERT_TRUE(third.ok()) << kind_text(third);
  const Json both = Json::parse(third->earlier.value_or("null"));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], kept[0]);
  EXPECT_EQ(both[1]["reopening"]["reopening_ref"], second_open->reopening->reopening_ref);
  EXPECT_EQ(*load_evm_vault_swap(context(*first), prepared.pay_tx), *third);

  // A history that is not a list of rounds is corrupt.
  for (const char* bad : {"[]", "{}", "[{\"closure\":{}}]", "not json"}) {
    SCOPED_TRACE(bad);
    fs::remove_all(swap_dir());
    EvmVaultSwapRecord edited = *third;
    edited.earlier = bad;
    place(edited);
    EXPECT_EQ(kind_text(load_evm_vault_swap(context(*first), prepared.pay_tx)), kSwapCorruptText);
  }
}

// A swap opened again on two endpoints' receipt: its outcome is signed only in the block the
// reopening names. Its receipt gone from two endpoints later, the paid swap is left: final, its
// outcome and history kept, no longer live, its nonce still taken.
TEST_F(TransitionTest, TwoEndpointReopeningBindsItsBlockAndAPaidSwapCanBeLeft) {
  const EvmVaultSwapRecord prepared = in("prepared");
  place(prepared);
  const EvmVaultSwapSourceOutcome success = unsigned_outcome(*in("source_succeeded").source_outcome);
  EvmVaultSwapClosure gone = never_mined_closure(prepared);
  gone.verification = swap::kClosureVerificationReceiptGone;
  // Only a paid swap is left.
  EXPECT_EQ(kind_text(leave_evm_vault_swap_receipt_gone(context(*first), prepared.pay_tx, gone)), kBadTransitionText);
  // Nor is a receipt-gone closure a closure of an unpaid swap.
  EXPECT_EQ(kind_text(close_evm_vault_swap_never_mined(context(*first), prepared.pay_tx, gone)), kBadTransitionText);

  const EvmVaultSwapRecord closed =
      *close_evm_vault_swap_never_mined(context(*first), prepared.pay_tx, never_mined_closure(prepared));
  const EvmVaultSwapReopening reopening = reopening_of(prepared, swap::kReopeningVerificationTwoEndpoints,
                                                       success.finalized_block_number, success.finalized_block_hash);
  const auto reopened = reopen_evm_vault_swap(context(*first), prepared.pay_tx, reopening);
  ASSERT_TRUE(reopened.ok()) << kind_text(reopened);

  const struct {
    const char* name;
    std::string number;
    std::string hash;
  } elsewhere[] = {
      {"another number", std::to_string(std::stoull(success.finalized_block_number) - 1), success.finalized_block_hash},
      {"another hash", success.finalized_block_number, "0x" + std::string(64, 'd')},
  };
  for (const auto& e : elsewhere) {
    SCOPED_TRACE(e.name);
    EvmVaultSwapSourceOutcome other = success;
    other.finalized_block_number = e.number;
    other.finalized_block_hash = e.hash;
    other.finality_confirmations += other.finalized_block_number == success.finalized_block_number ? 0 : 1;
    const auto before = snapshot(swap_dir());
    EXPECT_EQ(kind_text(record_evm_vault_swap_source_outcome(context(*first), prepared.pay_tx, other)),
              "the EVM vault swap was opened again on a receipt in another block than this outcome's");
    EXPECT_EQ(snapshot(swap_dir()), before);
  }
  const auto paid = record_evm_vault_swap_source_outcome(context(*first), prepared.pay_tx, success);
  ASSERT_TRUE(paid.ok()) << kind_text(paid);
  EXPECT_EQ(paid->status, "source_succeeded");

  // Left: the closure of the receipt-gone kind in the place of the old one, which is kept.
  const auto left = leave_evm_vault_swap_receipt_gone(context(*first), prepared.pay_tx, gone);
  ASSERT_TRUE(left.ok()) << kind_text(left);
  EXPECT_EQ(left->status, "left_receipt_gone");
  EXPECT_EQ(left->source_outcome, paid->source_outcome);
  EXPECT_EQ(left->closure->verification, swap::kClosureVerificationReceiptGone);
  EXPECT_EQ(left->closure->native_signer, signer_of(*first));
  EXPECT_FALSE(left->reopening);
  const Json kept = Json::parse(left->earlier.value_or("null"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["closure"]["closure_ref"], closed.closure->closure_ref);
  EXPECT_EQ(names(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".closed"});
  EXPECT_EQ(*load_evm_vault_swap(context(*first), prepared.pay_tx), *left);
  EXPECT_EQ(*leave_evm_vault_swap_receipt_gone(context(*first), prepared.pay_tx, gone), *left);
  EXPECT_FALSE(has_outstanding_evm_vault_swaps(vault_path).value());
  EXPECT_TRUE(swap_owns_evm_nonce(*first, vault_path, prepared.binding.chain_id, prepared.binding.nonce).value());

  // A left record must hold its outcome and a closure of that kind, and only then.
  const struct {
    const char* name;
    std::function<void(EvmVaultSwapRecord&)> edit;
  } tampered[] = {
      {"no outcome", [](EvmVaultSwapRecord& r) { r.source_outcome.reset(); }},
      {"a never-mined closure", [&](EvmVaultSwapRecord& r) { r.closure = closed.closure; }},
      {"closed instead", [](EvmVaultSwapRecord& r) { r.status = "closed_never_mined"; }},
  };
  for (const auto& t : tampered) {
    SCOPED_TRACE(t.name);
    fs::remove_all(swap_dir());
    EvmVaultSwapRecord edited = *left;
    t.edit(edited);
    put_bytes(prepared.pay_tx.substr(2), "closed", evm_vault_swap_record_json(edited));
    EXPECT_EQ(kind_text(load_evm_vault_swap(context(*first), prepared.pay_tx)), kSwapCorruptText);
  }
}

// Files the wallet wrote before the history member: a closed swap, the same swap opened again on
// one node's receipt, then paid. Each still loads as written; the one opened again still takes its
// outcome in another block than its reopening names (that reopening bound no block), and closing
// it again keeps its closure and reopening.
TEST_F(TransitionTest, FilesWrittenBeforeTheHistoryStillLoadAndGoOn) {
  const auto written = [](const std::string& name) {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/swap_journal/written/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const struct {
    const char* file;
    const char* ext;
    const char* status;
  } files[] = {
      {"closed_never_mined.closed", "closed", "closed_never_mined"},
      {"reopened.bin", "bin", "prepared"},
      {"reopened_paid.bin", "bin", "source_succeeded"},
  };
  std::string pay_tx;
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    fs::remove_all(swap_dir());
    const std::string bytes = written(f.file);
    const auto parsed = parse_evm_vault_swap_record(bytes);
    ASSERT_TRUE(parsed.ok());
    pay_tx = parsed->pay_tx;
    put_bytes(pay_tx.substr(2), f.ext, bytes);
    const auto loaded = load_evm_vault_swap(context(*first), pay_tx);
    ASSERT_TRUE(loaded.ok()) << kind_text(loaded);
    EXPECT_EQ(loaded->status, f.status);
    EXPECT_FALSE(loaded->earlier);
    EXPECT_EQ(evm_vault_swap_record_json(*loaded), bytes);
  }

  fs::remove_all(swap_dir());
  put_bytes(pay_tx.substr(2), "bin", written("reopened.bin"));
  const EvmVaultSwapRecord reopened = *load_evm_vault_swap(context(*first), pay_tx);
  ASSERT_EQ(reopened.reopening->verification, swap::kReopeningVerification);
  EvmVaultSwapSourceOutcome elsewhere = unsigned_outcome(*in("source_succeeded").source_outcome);
  elsewhere.finalized_block_hash = "0x" + std::string(64, 'd');
  ASSERT_NE(elsewhere.finalized_block_hash, reopened.reopening->receipt_block_hash);
  const auto paid = record_evm_vault_swap_source_outcome(context(*first), pay_tx, elsewhere);
  ASSERT_TRUE(paid.ok()) << kind_text(paid);
  EXPECT_EQ(paid->reopening, reopened.reopening);

  fs::remove_all(swap_dir());
  put_bytes(pay_tx.substr(2), "bin", written("reopened.bin"));
  EvmVaultSwapClosure again = *reopened.closure;
  again.closure_ref.clear();
  again.native_signer.clear();
  again.native_signature.clear();
  again.observed_at_unix_ms += 1;
  const auto closed = close_evm_vault_swap_never_mined(context(*first), pay_tx, again);
  ASSERT_TRUE(closed.ok()) << kind_text(closed);
  const Json kept = Json::parse(closed->earlier.value_or("null"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["reopening"]["reopening_ref"], reopened.reopening->reopening_ref);
  EXPECT_EQ(*load_evm_vault_swap(context(*first), pay_tx), *closed);
}

TEST_F(TransitionTest, MissingOrForeignSwaps) {
  const EvmVaultSwapSourceOutcome success = unsigned_outcome(*in("source_succeeded").source_outcome);
  const std::string pay_tx = in("prepared").pay_tx;
  EXPECT_EQ(kind_text(record_evm_vault_swap_source_outcome(context(*first), pay_tx, success)),
            "EVM vault-swap recovery record was not found");
  EXPECT_EQ(kind_text(record_evm_vault_swap_source_outcome(context(*first), "0x1234", success)),
            "invalid EVM vault-swap binding");
  place(in("prepared"));
  const auto before = snapshot(swap_dir());
  EXPECT_EQ(kind_text(record_evm_vault_swap_source_outcome(context(*second), pay_tx, success)), kWrongOwnerText);
  EXPECT_EQ(snapshot(swap_dir()), before);
}

// The bridge's reply at its 48 KiB limit, a quarter of it quotation marks and backslashes in a
// member no check reads, the members on lines of their own: escaped in the record, it needs more
// than 64 KiB. `filler` sets how many bytes the reply still needs.
SwapHooks escaped_reply(std::size_t filler) {
  SwapHooks hooks;
  hooks.reply = [filler](Json& reply) {
    std::string note;
    // Each character below is two bytes of the reply.
    for (std::size_t i = 0; i + 1 < filler; i += 2) note += (i % 4 == 0) ? '"' : '\\';
    reply["note"] = note;
  };
  return hooks;
}

TEST_F(TransitionTest, ADeliveryKeepsTheLargestEscapedReply) {
  constexpr std::size_t kReplyLimit = 49152;
  // Measured without the note, then filled: each quotation mark or backslash counts two bytes in
  // the reply and four in the record.
  const std::size_t bare = in("delivered", escaped_reply(0)).delivery->bridge_response_json.size();
  const EvmVaultSwapRecord full = in("delivered", escaped_reply(kReplyLimit - bare));
  const std::size_t size = full.delivery->bridge_response_json.size();
  ASSERT_LE(size, kReplyLimit);
  // Top up with plain letters so that the reply is exactly at the limit.
  SwapHooks exact = escaped_reply(kReplyLimit - bare);
  const auto fill_reply = exact.reply;
  const std::size_t missing = kReplyLimit - size;
  exact.reply = [fill_reply, missing](Json& reply) {
    fill_reply(reply);
    reply["note"] = reply["note"].get<std::string>() + std::string(missing, 'y');
  };
  const EvmVaultSwapRecord delivered = in("delivered", exact);
  ASSERT_EQ(delivered.delivery->bridge_response_json.size(), kReplyLimit);

  place(in("source_succeeded"));
  const auto answer = record_evm_vault_swap_delivery(context(*first), delivered.pay_tx, unsigned_delivery(*delivered.delivery));
  ASSERT_TRUE(answer.ok()) << kind_text(answer);
  EXPECT_EQ(*answer, delivered);
  const fs::path settled = swap_dir() / (delivered.pay_tx.substr(2) + ".settled");
  EXPECT_GT(fs::file_size(settled), 65536U);
  EXPECT_LE(fs::file_size(settled), swap::kMaxRecordFileBytes);
  const auto loaded = load_evm_vault_swap(context(*first), delivered.pay_tx);
  ASSERT_TRUE(loaded.ok()) << kind_text(loaded);
  EXPECT_EQ(*loaded, delivered);
}

TEST_F(TransitionTest, ADeliveryPastTheRecordLimitLeavesTheSwapAsItWas) {
  SwapHooks long_recipient;
  long_recipient.inputs = [](SwapInputs& in) { in.binding.recipient = "cosmos1" + std::string(20000, 'q'); };
  const auto with_recipient = [&](SwapHooks hooks) {
    hooks.inputs = long_recipient.inputs;
    return hooks;
  };
  const std::size_t bare = in("delivered", with_recipient(escaped_reply(0))).delivery->bridge_response_json.size();
  ASSERT_LT(bare, 49152U);
  const EvmVaultSwapRecord delivered = in("delivered", with_recipient(escaped_reply(49152 - bare)));
  ASSERT_LE(delivered.delivery->bridge_response_json.size(), 49152U);
  ASSERT_GT(evm_vault_swap_record_json(delivered).size(), swap::kMaxRecordFileBytes);

  place(in("source_succeeded", long_recipient));
  const auto before = snapshot(swap_dir());
  EXPECT_EQ(kind_text(record_evm_vault_swap_delivery(context(*first), delivered.pay_tx,
                                                     unsigned_delivery(*delivered.delivery))),
            kSwapCorruptText);
  EXPECT_EQ(snapshot(swap_dir()), before);
}

}  // namespace
}  // namespace velk::swap_journal::swap_test
