// The transaction journal: identity, slots, reconciliation, outcomes, abandonment and the
// queries, on a real sealed vault.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "base/hash/hash.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/outstanding.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::journal::transaction_tests {
namespace {

using namespace fixture;

// verify_transaction_record, counting its calls in `count`.
TransactionVerifier counting_verifier(int& count) {
  return [&count](const TransactionRecord& r) {
    ++count;
    return verify_transaction_record(r);
  };
}

const std::string kTo = encode_bech32_account(Bytes(20, 7), "velk").value();

class TransactionJournal : public SealedVault {
 protected:
  cosmos::MessagePolicy policy() const { return {"", clock}; }

  static requests::SignParams params(std::uint64_t sequence, std::uint64_t fee = 500) {
    requests::SignParams p;
    p.chain_id = "velk-1";
    p.account_number = 5;
    p.sequence = sequence;
    p.fee_denom = "uvelk";
    p.fee_amount = fee;
    p.gas_limit = 200000;
    return p;
  }

  static Json request(std::uint64_t sequence, std::uint64_t fee = 500, const std::string& rest = "https://rest.test") {
    return Json{{"rest", rest},
                {"sequence", std::to_string(sequence)},
                {"fee_amount", std::to_string(fee)},
                {"intent", {{"kind", "send"}}}};
  }

  Result<TransactionRecord, JournalError> send(const UnlockedVault& vault, std::uint64_t sequence,
                                               std::uint64_t fee = 500, const std::string& rest = "https://rest.test") {
    return journal_cosmos_transaction(context(vault), signing::Send{kTo, "uvelk", 1}, "velk", params(sequence, fee),
                                      request(sequence, fee, rest), policy());
  }

  // The early check of the same send: nothing signed, nothing written.
  Status<JournalError> check_send(const UnlockedVault& vault, std::uint64_t sequence, std::uint64_t fee = 500,
                                  const std::string& rest = "https://rest.test") {
    return check_transaction_rules(context(vault), TransactionKind::Cosmos, "velk-1", std::to_string(sequence),
                                   request(sequence, fee, rest));
  }

  static EvmTx eth_tx(std::uint64_t nonce, std::size_t data_size = 0) {
    EvmTx tx;
    tx.chain_id = 1;
    tx.nonce = nonce;
    tx.max_priority_fee_per_gas = 1;
    tx.max_fee_per_gas = 2;
    tx.gas_limit = 21000;
    tx.to = EvmAddress{};
    tx.value = 1;
    tx.data = Bytes(data_size, 0xab);
    return tx;
  }

  Result<TransactionRecord, JournalError> eth(const UnlockedVault& vault, std::uint64_t nonce,
                                              std::size_t data_size = 0) {
    return journal_evm_transaction(context(vault), eth_tx(nonce, data_size), Json{{"nonce", std::to_string(nonce)}});
  }

  Result<TransactionRecord, JournalError> outcome(const UnlockedVault& vault, const TransactionRecord& r,
                                                  TransactionOutcome o) {
    return record_transaction_outcome(context(vault), r.id, r.hash, o);
  }

  Result<TransactionRecord, JournalError> abandon(const UnlockedVault& vault, const TransactionRecord& r,
                                                  std::uint64_t at = 1000) {
    return abandon_transaction_record(context(vault), r.id, r.hash, at);
  }

  static TransactionOutcome ok_outcome(std::optional<std::string> block = std::string(64, 'a')) {
    return TransactionOutcome{0, "10", std::move(block)};
  }
};

TEST_F(TransactionJournal, SameTransactionAgainReturnsTheStoredRecordWhateverItsMarks) {
  auto stored = send(*first, 0);
  ASSERT_TRUE(stored.ok()) << journal_text(stored);
  EXPECT_EQ(stored->native_signer, signer_of(*first));
  EXPECT_EQ(stored->hash.size(), 64u);
  EXPECT_EQ(stored->hash, transaction_hash_of(TransactionKind::Cosmos, from_hex(stored->raw_hex).value()));
  EXPECT_EQ(files_in(journal_dir()), 1u);
  EXPECT_EQ(test_files::mode_of(journal_dir()), 0700u);

  const auto before = fs::last_write_time(journal_dir() / (stored->id + ".json"));
  auto again = send(*first, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(records_equal(*again, *stored));
  EXPECT_EQ(fs::last_write_time(journal_dir() / (stored->id + ".json")), before);

  ASSERT_TRUE(outcome(*first, *stored, ok_outcome()).ok());
  auto with_outcome = send(*first, 0);
  ASSERT_TRUE(with_outcome.ok());
  EXPECT_TRUE(with_outcome->outcome.has_value());
}

// One table over the state of the record at sequence 0 and what a second journaling call meets.
TEST_F(TransactionJournal, StateTable) {
  enum class Prior { Unresolved, Resolved, Abandoned, AbandonedWithOutcome };
  enum class Next { OtherFeeSameSequence, NextSequence, SameBytesOtherEndpoint, SameRequest };
  // `early` is what the check before the approval window answers: the journaling call's refusal,
  // except where only the signed bytes can tell (an abandoned record of the same bytes under
  // another request).
  const struct {
    Prior prior;
    Next next;
    const char* want;
    const char* early;
  } cases[] = {
      {Prior::Unresolved, Next::OtherFeeSameSequence, kSlotTakenText, kSlotTakenText},
      {Prior::Unresolved, Next::NextSequence, kReconcileText, kReconcileText},
      {Prior::Unresolved, Next::SameBytesOtherEndpoint, kSlotTakenText, kSlotTakenText},
      {Prior::Unresolved, Next::SameRequest, "ok", "ok"},
      {Prior::Resolved, Next::OtherFeeSameSequence, kSlotTakenText, kSlotTakenText},
      {Prior::Resolved, Next::NextSequence, "ok", "ok"},
      {Prior::Resolved, Next::SameBytesOtherEndpoint, kSlotTakenText, kSlotTakenText},
      {Prior::Resolved, Next::SameRequest, "ok", "ok"},
      {Prior::Abandoned, Next::OtherFeeSameSequence, "ok", "ok"},
      {Prior::Abandoned, Next::NextSequence, "ok", "ok"},
      {Prior::Abandoned, Next::SameBytesOtherEndpoint, kSlotTakenText, "ok"},
      {Prior::Abandoned, Next::SameRequest, "ok", "ok"},
      {Prior::AbandonedWithOutcome, Next::OtherFeeSameSequence, "ok", "ok"},
      {Prior::AbandonedWithOutcome, Next::NextSequence, "ok", "ok"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    fs::remove_all(journal_dir());
    auto prior = send(*first, 0);
    ASSERT_TRUE(prior.ok()) << journal_text(prior);
    if (c.prior == Prior::Abandoned || c.prior == Prior::AbandonedWithOutcome) {
      ASSERT_TRUE(abandon(*first, *prior).ok());
    }
    if (c.prior == Prior::Resolved || c.prior == Prior::AbandonedWithOutcome) {
      ASSERT_TRUE(outcome(*first, *prior, ok_outcome()).ok());
    }
    const std::size_t files = files_in(journal_dir());
    const std::uint64_t sequence = c.next == Next::NextSequence ? 1 : 0;
    const std::uint64_t fee = c.next == Next::OtherFeeSameSequence ? 900 : 500;
    const std::string rest = c.next == Next::SameBytesOtherEndpoint ? "https://other.test" : "https://rest.test";

    auto early = check_send(*first, sequence, fee, rest);
    EXPECT_EQ(early.ok() ? std::string("ok") : journal_error_message(early.error()), c.early);
    EXPECT_EQ(files_in(journal_dir()), files);  // the early check writes nothing

    auto next = send(*first, sequence, fee, rest);
    EXPECT_EQ(journal_text(next), c.want);
    const bool stored_new = next.ok() && c.next != Next::SameRequest;
    EXPECT_EQ(files_in(journal_dir()), files + (stored_new ? 1 : 0));  // a refusal writes nothing
  }
}

TEST_F(TransactionJournal, OtherAccountsNeitherBlockNorShow) {
  auto mine = send(*first, 3);
  ASSERT_TRUE(mine.ok());
  auto theirs = send(*second, 3);  // same chain and sequence, another account
  ASSERT_TRUE(theirs.ok()) << journal_text(theirs);
  EXPECT_NE(theirs->id, mine->id);
  auto listed = list_transaction_records(context(*first));
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, mine->id);

  EXPECT_EQ(journal_text(outcome(*first, *theirs, ok_outcome())), kNotFoundText);
  EXPECT_EQ(journal_text(abandon(*first, *theirs)), kNotFoundText);

  ASSERT_TRUE(abandon(*first, *mine).ok());
  auto unresolved = has_unresolved_transactions(vault_path);
  ASSERT_TRUE(unresolved.ok());
  EXPECT_EQ(*unresolved, 1u);  // the other account's record still counts
  ASSERT_TRUE(abandon(*second, *theirs).ok());
  EXPECT_EQ(*has_unresolved_transactions(vault_path), 0u);
}

// A restore or a removal is refused while records are unfinished, and the refusal counts them by
// kind, for every account of the vault; once they are settled or abandoned, both go through.
TEST_F(TransactionJournal, RestoreAndRemovalNameWhatIsUnfinished) {
  const std::string fixed = "streaming recovery is still outstanding; this vault cannot be removed or replaced yet";
  const auto restore = [&] {
    auto open = lifecycle::restore_vault_from_phrase(kVaultPhrase, kVaultPassword, vault_path, device);
    return open ? std::string("restored") : vault_error_message(open.error());
  };
  const auto removal = [&] {
    auto auth = lifecycle::authorize_vault_removal(kVaultPassword, vault_path, device);
    return auth ? std::string("authorized") : vault_error_message(auth.error());
  };
  const Json bond{{"messageRoot", std::string(64, 'c')}, {"amount", 1}};
  auto op = create_operation_record(context(*first), OperationKind::Bond, bond);
  ASSERT_TRUE(op.ok()) << journal_text(op);
  auto their_op = create_operation_record(context(*second), OperationKind::Lp, bond);
  ASSERT_TRUE(their_op.ok()) << journal_text(their_op);
  EXPECT_EQ(restore(), fixed + ". Unfinished: 2 operations.");
  EXPECT_EQ(removal(), fixed + ". Unfinished: 2 operations.");

  auto tx = send(*first, 0);
  ASSERT_TRUE(tx.ok()) << journal_text(tx);
  EXPECT_EQ(restore(), fixed + ". Unfinished: 1 saved transaction, 2 operations.");
  ASSERT_TRUE(abandon_operation_record(context(*first), *op, 1000).ok());
  ASSERT_TRUE(abandon_operation_record(context(*second), *their_op, 1000).ok());
  EXPECT_EQ(removal(), fixed + ". Unfinished: 1 saved transaction.");
  ASSERT_TRUE(outcome(*first, *tx, ok_outcome()).ok());

  EXPECT_EQ(restore(), "restored");
  EXPECT_EQ(removal(), "authorized");
}

TEST_F(TransactionJournal, Outcomes) {
  auto cosmos = send(*first, 0);
  ASSERT_TRUE(cosmos.ok());
  const struct {
    const char* what;
    TransactionOutcome outcome;
  } corrupt[] = {
      {"height 0", {0, "0", std::nullopt}},
      {"height 01", {0, "01", std::nullopt}},
      {"height +1", {0, "+1", std::nullopt}},
      {"block hash of zeros", {0, "5", std::string(64, '0')}},
      {"block hash of 63 digits", {0, "5", std::string(63, 'a')}},
      {"block hash with a prefix", {0, "5", "0x" + std::string(62, 'a')}},
  };
  for (const auto& c : corrupt) EXPECT_EQ(journal_text(outcome(*first, *cosmos, c.outcome)), kCorruptText) << c.what;
  auto listed = list_transaction_records(context(*first));
  ASSERT_TRUE(listed.ok());
  EXPECT_FALSE((*listed)[0].outcome.has_value());  // nothing was written

  // A Cosmos outcome may lack the block hash; an upper-case one is kept as given.
  auto stored = outcome(*first, *cosmos, {7, "12", std::string(64, 'A')});
  ASSERT_TRUE(stored.ok()) << journal_text(stored);
  EXPECT_EQ(stored->outcome->block_hash, std::string(64, 'A'));
  EXPECT_TRUE(outcome(*first, *cosmos, {7, "12", std::string(64, 'A')}).ok());
  const TransactionOutcome others[] = {
      {8, "12", std::string(64, 'A')}, {7, "13", std::string(64, 'A')}, {7, "12", std::string(64, 'a')},
      {7, "12", std::nullopt}};
  for (const auto& o : others) EXPECT_EQ(journal_text(outcome(*first, *cosmos, o)), kConflictText);
  TransactionRecord wrong_hash = *cosmos;
  wrong_hash.hash = std::string(64, 'F');
  EXPECT_EQ(journal_text(outcome(*first, wrong_hash, ok_outcome())), kConflictText);

  // EVM outcomes need the block hash.
  auto evm = eth(*first, 0);
  ASSERT_TRUE(evm.ok()) << journal_text(evm);
  EXPECT_TRUE(evm->hash.starts_with("0x"));
  EXPECT_EQ(evm->hash, transaction_hash_of(TransactionKind::Evm, from_hex(evm->raw_hex).value()));
  EXPECT_EQ(journal_text(outcome(*first, *evm, {0, "5", std::nullopt})), kCorruptText);
  EXPECT_TRUE(outcome(*first, *evm, ok_outcome()).ok());
}

TEST_F(TransactionJournal, Abandonment) {
  auto r = send(*first, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(journal_text(abandon(*first, *r, 0)), kConflictText);
  TransactionRecord wrong_hash = *r;
  wrong_hash.hash = std::string(64, 'F');
  EXPECT_EQ(journal_text(abandon(*first, wrong_hash)), kConflictText);
  auto once = abandon(*first, *r, 1000);
  ASSERT_TRUE(once.ok());
  auto twice = abandon(*first, *r, 2000);
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->abandoned_at_ms, 1000u);  // the first time stays

  // An outcome still lands on an abandoned record, which keeps its mark; then abandonment conflicts.
  auto late = outcome(*first, *r, ok_outcome());
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(late->abandoned_at_ms, 1000u);
  auto resolved = send(*first, 1);
  ASSERT_TRUE(resolved.ok());
  ASSERT_TRUE(outcome(*first, *resolved, ok_outcome()).ok());
  EXPECT_EQ(journal_text(abandon(*first, *resolved)), kConflictText);
}

TEST_F(TransactionJournal, EvmSlotsAndTheSwapQuery) {
  auto first_tx = eth(*first, 4);
  ASSERT_TRUE(first_tx.ok());
  const std::string owner = signer_of(*first);
  auto blocks = [&](const char* chain, const char* nonce) { return evm_transaction_blocks_swap(vault_path, owner, chain, nonce).value().has_value(); };
  EXPECT_TRUE(blocks("1", "9"));   // unresolved: blocks any nonce
  EXPECT_FALSE(blocks("137", "4"));
  ASSERT_TRUE(outcome(*first, *first_tx, ok_outcome()).ok());
  EXPECT_TRUE(blocks("1", "4"));   // resolved, live, at the nonce
  EXPECT_FALSE(blocks("1", "5"));
  EXPECT_EQ(evm_transaction_blocks_swap(vault_path, owner, "1", "4").value()->hash, first_tx->hash);
  EXPECT_FALSE(evm_transaction_blocks_swap(vault_path, signer_of(*second), "1", "4").value());

  auto second_tx = eth(*first, 5);
  ASSERT_TRUE(second_tx.ok());
  ASSERT_TRUE(abandon(*first, *second_tx).ok());
  EXPECT_FALSE(blocks("1", "5"));  // abandoned
  EXPECT_EQ(journal_text(journal_evm_transaction(context(*first), eth_tx(4), Json{{"nonce", "other"}})), kSlotTakenText);

  // The early check gives the same answers for EVM slots, per chain.
  auto early = [&](const char* chain, const char* nonce, Json request) {
    auto checked = check_transaction_rules(context(*first), TransactionKind::Evm, chain, nonce, request);
    return checked.ok() ? std::string("ok") : journal_error_message(checked.error());
  };
  EXPECT_EQ(early("1", "4", Json{{"nonce", "other"}}), kSlotTakenText);
  EXPECT_EQ(early("1", "4", Json{{"nonce", "4"}}), "ok");  // the stored request: the journal hands it back
  EXPECT_EQ(early("1", "5", Json{{"nonce", "5"}}), "ok");  // abandoned
  EXPECT_EQ(early("137", "4", Json{{"nonce", "other"}}), "ok");
  ASSERT_TRUE(eth(*first, 6).ok());
  EXPECT_EQ(early("1", "7", Json{{"nonce", "7"}}), kReconcileText);
  EXPECT_EQ(early("1", "7", Json{{"nonce", "7"}}), journal_text(eth(*first, 7)));
  // Another account's records neither block nor show.
  auto other = check_transaction_rules(context(*second), TransactionKind::Evm, "1", "4", Json{{"nonce", "other"}});
  EXPECT_TRUE(other.ok());
}

// The memo of verified records (the fixture's context passes one, as the wallet does) never
// answers for a file changed behind the wallet's back: the same size and modification time, other
// bytes. Its answers before the change are those of a full read, and so are they after it.
TEST_F(TransactionJournal, RecordChangedOnDiskIsCaughtThroughTheMemo) {
  auto held = eth(*first, 4);
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(outcome(*first, *held, ok_outcome()).ok());
  auto open = eth(*first, 5);
  ASSERT_TRUE(open.ok());
  // Old enough to be remembered.
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));
  auto early = [&](const char* nonce, const char* marker) {
    return journal_text(check_transaction_rules(context(*first), TransactionKind::Evm, "1", nonce, Json{{"n", marker}}));
  };
  // The queries of callers that hold the lock: unresolved records, and what stands in a swap's way.
  auto queries = [&](const char* nonce) {
    auto unresolved = has_unresolved_transactions(vault_path, &memo);
    auto blocker = evm_transaction_blocks_swap(vault_path, signer_of(*first), "1", nonce, &memo);
    if (!unresolved || !blocker) return std::string("corrupt");
    return std::to_string(*unresolved) + (*blocker ? ((*blocker)->unresolved ? " unresolved" : " held") : " free");
  };
  for (int call = 0; call < 3; ++call) {  // verified in full, then from the memo
    SCOPED_TRACE(call);
    EXPECT_EQ(early("4", "other"), kSlotTakenText);
    EXPECT_EQ(early("6", "new"), kReconcileText);
    EXPECT_EQ(list_transaction_records(context(*first))->size(), 2u);
    EXPECT_EQ(queries("4"), "1 unresolved");
  }
  // Warmed with no lock, as after start-up: the reads that follow verify nothing again; a stale
  // temporary file is left for them.
  test_files::write_text(journal_dir() / (std::string(64, 'e') + ".json.tmp"), "partial");
  RecordMemo warmed;
  int verified = 0;
  const TransactionVerifier counting = counting_verifier(verified);
  warm_transaction_journal(vault_path, counting, warmed);
  EXPECT_EQ(verified, 2);
  EXPECT_EQ(files_in(journal_dir()), 3u);
  ASSERT_EQ(read_transaction_journal_shared(vault_path, counting, &warmed)->size(), 2u);
  EXPECT_EQ(verified, 2);
  const fs::path changed = journal_dir() / (held->id + ".json");
  ASSERT_TRUE(test_files::change_digit_keeping_times(changed, "\"raw_hex\":\"02f8"));
  EXPECT_EQ(journal_text(list_transaction_records(JournalContext{*first, vault_path, protection, &warmed})),
            kCorruptText);
  EXPECT_EQ(early("4", "other"), kCorruptText);
  EXPECT_EQ(early("6", "new"), kCorruptText);
  EXPECT_EQ(queries("4"), "corrupt");
  EXPECT_EQ(journal_text(list_transaction_records(context(*first))), kCorruptText);
  EXPECT_EQ(journal_text(eth(*first, 6)), kCorruptText);
  // A fresh memo sees the same.
  RecordMemo fresh;
  EXPECT_EQ(journal_text(list_transaction_records(JournalContext{*first, vault_path, protection, &fresh})),
            kCorruptText);
}

// A memo that holds its limit keeps serving what it holds: a file past the limit is read in full
// on every call, and the others are never read again. A memo that started over when full would
// verify the whole journal on every walk once one record more than it holds stood there.
TEST_F(TransactionJournal, MemoPastItsLimitKeepsWhatItHolds) {
  for (int nonce = 0; nonce < 4; ++nonce) {
    auto made = eth(*first, nonce);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(outcome(*first, *made, ok_outcome()).ok());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered
  RecordMemo small(3);
  int verified = 0;
  const TransactionVerifier counting = counting_verifier(verified);
  for (int walk = 0; walk < 4; ++walk) {
    SCOPED_TRACE(walk);
    verified = 0;
    auto records = read_transaction_journal_shared(vault_path, counting, &small);
    ASSERT_TRUE(records.ok());
    EXPECT_EQ(records->size(), 4u);
    EXPECT_EQ(verified, walk == 0 ? 4 : 1);
    auto checked = read_transaction_journal_checked(vault_path, counting, &small);
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked->size(), 4u);
    EXPECT_EQ(verified, walk == 0 ? 5 : 2);
  }
  // The answers are those of a full read.
  EXPECT_EQ(list_transaction_records(JournalContext{*first, vault_path, protection, &small})->size(), 4u);
  EXPECT_EQ(journal_text(check_transaction_rules(JournalContext{*first, vault_path, protection, &small},
                                                 TransactionKind::Evm, "1", "2", Json{{"n", "other"}})),
            kSlotTakenText);
}

// The warm-up after start-up only looks: a vault directory that does not exist is not made, and
// neither the vault's nor a journal's directory nor a record file has its mode tightened. A file
// that is not private is left to the next read, which makes it private before trusting it.
TEST_F(TransactionJournal, WarmUpChangesNothingOnDisk) {
  RecordMemo nowhere;
  warm_record_memo(tmp / "nowhere" / "app" / "vault.json", nowhere);
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));

  auto loose = eth(*first, 4);
  ASSERT_TRUE(loose.ok());
  ASSERT_TRUE(outcome(*first, *loose, ok_outcome()).ok());
  auto tight = eth(*first, 5);
  ASSERT_TRUE(tight.ok());
  const fs::path loose_file = journal_dir() / (loose->id + ".json");
  const fs::path tight_file = journal_dir() / (tight->id + ".json");
  ASSERT_EQ(::chmod(vault_path.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(journal_dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(loose_file.c_str(), 0644), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered
  const std::vector<fs::path> looked_at = {vault_path.parent_path(), journal_dir(), loose_file, tight_file};
  std::vector<std::string> before;
  for (const fs::path& path : looked_at) before.push_back(test_files::mode_and_change_time(path));

  RecordMemo warmed;
  int verified = 0;
  const TransactionVerifier counting = counting_verifier(verified);
  warm_transaction_journal(vault_path, counting, warmed);
  warm_record_memo(vault_path, warmed);
  EXPECT_EQ(verified, 1);  // the private file alone
  for (std::size_t i = 0; i < looked_at.size(); ++i) {
    EXPECT_EQ(test_files::mode_and_change_time(looked_at[i]), before[i]) << looked_at[i];
  }

  // The next read verifies the loose file and makes it, and the directories, private.
  ASSERT_EQ(read_transaction_journal_shared(vault_path, counting, &warmed)->size(), 2u);
  EXPECT_EQ(verified, 2);
  for (const auto& [path, mode] : {std::pair{loose_file, "0600 "}, {journal_dir(), "0700 "}, {vault_path.parent_path(), "0700 "}}) {
    EXPECT_EQ(test_files::mode_and_change_time(path).substr(0, 5), mode) << path;
  }
}

TEST_F(TransactionJournal, OversizedRecordCannotBeSigned) {
  auto big = eth(*first, 0, 40'000);  // 80,000 hex characters in the record
  EXPECT_EQ(journal_text(big), "could not build or sign the transaction");
  EXPECT_EQ(files_in(journal_dir()), 0u);
}

// A record whose texts are not canonical breaks every listing, even with a valid signature.
TEST_F(TransactionJournal, NonCanonicalRecordBreaksTheListing) {
  auto good = send(*first, 5);
  ASSERT_TRUE(good.ok());
  const struct {
    const char* what;
    std::function<void(TransactionRecord&)> edit;
  } cases[] = {
      {"sequence +5", [](TransactionRecord& r) { r.sequence = "+5"; }},
      {"sequence 05", [](TransactionRecord& r) { r.sequence = "05"; }},
      {"upper-case raw_hex", [](TransactionRecord& r) {
         std::transform(r.raw_hex.begin(), r.raw_hex.end(), r.raw_hex.begin(), ::toupper);
       }},
      {"empty chain id", [](TransactionRecord& r) { r.chain_id = ""; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(journal_dir());
    fs::create_directories(journal_dir());
    fs::permissions(journal_dir(), fs::perms::owner_all);
    TransactionRecord r = *good;
    c.edit(r);
    r.id = transaction_record_id(r.kind, r.native_signer, r.chain_id, r.sequence, r.hash);
    r.native_signature = sign_evidence_digest(*first, kTransactionJournalSchema,
                                              as_bytes(transaction_record_signing_bytes(r)))
                             .value();
    test_files::write_text(journal_dir() / (r.id + ".json"), serialize_transaction_record(r));
    EXPECT_EQ(journal_text(list_transaction_records(context(*first))), kCorruptText);
    EXPECT_FALSE(has_unresolved_transactions(vault_path).ok());
  }
}

// The id is SHA-256 of a fixed JSON array; coreutils' sha256sum is the independent digest.
TEST(TransactionRecordId, MatchesSha256sumOfTheArray) {
  const struct {
    TransactionKind kind;
    const char* signer;
    const char* chain;
    const char* sequence;
    const char* hash;
    const char* array;
  } cases[] = {
      {TransactionKind::Cosmos, "0xabc", "velk-1", "0", "AB",
       R"(["velk.wallet.transaction-journal.v1","cosmos","0xabc","velk-1","0","AB"])"},
      {TransactionKind::Evm, "0x01", "137", "18446744073709551615", "0xff",
       R"(["velk.wallet.transaction-journal.v1","evm","0x01","137","18446744073709551615","0xff"])"},
      {TransactionKind::Cosmos, "q\"\\/", "tab\tnl\n\x01", "1", "é",
       "[\"velk.wallet.transaction-journal.v1\",\"cosmos\",\"q\\\"\\\\/\",\"tab\\tnl\\n\\u0001\",\"1\",\"é\"]"},
  };
  for (const auto& c : cases) {
    test_files::TempDir tmp;
    test_files::write_text(tmp / "array", c.array);
    const std::string command = "sha256sum '" + (tmp / "array").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char digest[65] = {};
    ASSERT_EQ(fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    EXPECT_EQ(transaction_record_id(c.kind, c.signer, c.chain, c.sequence, c.hash), std::string(digest, 64))
        << c.array;
  }
}

// Record files as the journal wrote them before it kept a creation time, frozen: an EVM payment
// without outcome and a Cosmos send with one, both of the fixture vault's first account.
const std::pair<const char*, const char*> kUndatedRecords[] = {
    {"e2df4c8d109251d3a93f7d54c6cc37d6a2bddf474060fced53cc64f72e498b31",
     R"({"version":1,"id":"e2df4c8d109251d3a93f7d54c6cc37d6a2bddf474060fced53cc64f72e498b31","kind":"evm",)"
     R"("native_signer":"0x9858effd232b4033e47d90003d41ec34ecaeda94","chain_id":"1","sequence":"3","request":{"nonce":"3"},)"
     R"("raw_hex":"02f862010301028252089400000000000000000000000000000000000000000180c001a05f2d4e43cb6a8ca3bb647b95277f8a10)"
     R"(a5b8a64498ae190d2fbb0383da130e18a037bfcb6ce4f41a873981b8294d8686c975d14435f20a9eb3f472c779bd9bc62c",)"
     R"("hash":"0xabb063fb86186840bd4a7799d9065d4444223dfea8f0694c3ddf86eeb8d261ab","outcome":null,"abandoned_at_ms":null,)"
     R"("native_signature":"0x4384254a28fb7fac85144b4154a777a184c73c66049a95bf61e5cda5cc1e8ab662bf7d05a7dca9bc27811e)"
     R"(0ded9002f07552c632cf53d02fdc1eaa7c28554ede00"})"},
    {"f75dd4cb3e38a00ee4ca5d6c6ab6dcbfd74cf66f80d7cd2f0f54d2a96fc48bbf",
     R"({"version":1,"id":"f75dd4cb3e38a00ee4ca5d6c6ab6dcbfd74cf66f80d7cd2f0f54d2a96fc48bbf","kind":"cosmos",)"
     R"("native_signer":"0x9858effd232b4033e47d90003d41ec34ecaeda94","chain_id":"velk-1","sequence":"0",)"
     R"("request":{"fee_amount":"500","intent":{"kind":"send"},"rest":"https://rest.test","sequence":"0"},)"
     R"("raw_hex":"0a89010a86010a1c2f636f736d6f732e62616e6b2e763162657461312e4d736753656e6412660a2b76656c6b3139726c34636d)"
     R"(32686d7238616679346b6c6470787a33666b61346a6775713061787865663839122b76656c6b31717572737770633871757273777063)"
     R"(387175727377706338717572737770633866346e7763331a0a0a057576656c6b12013112640a4e0a460a1f2f636f736d6f732e6372)"
     R"(7970746f2e736563703235366b312e5075624b657912230a21024f4e2ad99c34d60b9ba6283c9431a8418af8673212961f97a77b63)"
     R"(77fcd05b6212040a02080112120a0c0a057576656c6b120335303010c09a0c1a40027dbfefc395aafedd578cd223285258592faf9996)"
     R"(9f94739f3e78389586bdd266aa8e34a7470ce013abc900d206e4f34aad4de40303b4181d750c0cf0540c56",)"
     R"("hash":"294995B196DCB481E0772E96445533AE43443B8C9BF792B3F98543FB58842063",)"
     R"("outcome":{"code":0,"height":"10","block_hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},)"
     R"("abandoned_at_ms":null,"native_signature":"0xeb9f83bef22eab4400a5d1219129b55bfdcad467dab8c08d68c63d8e1f02d1)"
     R"(1628d68c290d333b5daddd3913500ddcbcedd906ddc1d7125d6e91e9f5576892a801"})"},
};

// A record keeps the time it was first written, from the wallet's clock, beside what its
// signature covers: files written before that load and verify as they always did, and a dated
// file still verifies for a reader that skips the member it does not know.
TEST_F(TransactionJournal, CreationTimeIsKeptAndOlderFilesLoadAsBefore) {
  fs::create_directories(journal_dir());
  fs::permissions(journal_dir(), fs::perms::owner_all);
  for (const auto& [id, text] : kUndatedRecords) test_files::write_text(journal_dir() / (std::string(id) + ".json"), text);
  auto listed = list_transaction_records(context(*first));
  ASSERT_TRUE(listed.ok()) << journal_text(listed);
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& [id, text] : kUndatedRecords) {
    SCOPED_TRACE(id);
    auto found = std::find_if(listed->begin(), listed->end(), [&](const TransactionRecord& r) { return r.id == id; });
    ASSERT_NE(found, listed->end());
    EXPECT_FALSE(found->created_at_ms.has_value());
    EXPECT_TRUE(verify_transaction_record(*found).ok());
    EXPECT_EQ(serialize_transaction_record(*found), text);
  }
  // An outcome written to an older record leaves it without a time.
  const TransactionRecord& pending = *std::find_if(listed->begin(), listed->end(), [](const TransactionRecord& r) { return !r.outcome; });
  auto resolved = outcome(*first, pending, ok_outcome());
  ASSERT_TRUE(resolved.ok()) << journal_text(resolved);
  EXPECT_FALSE(resolved->created_at_ms.has_value());
  EXPECT_EQ(test_files::read_text(journal_dir() / (pending.id + ".json")).find("created_at_ms"), std::string::npos);

  // A new record takes the clock's time when it is first written; its later marks keep it.
  clock->set(1'765'432'100'123'456'789ULL);
  auto made = send(*first, 1);
  ASSERT_TRUE(made.ok()) << journal_text(made);
  EXPECT_EQ(made->created_at_ms, 1'765'432'100'123u);
  const fs::path file = journal_dir() / (made->id + ".json");
  EXPECT_TRUE(test_files::read_text(file).ends_with(R"("native_signature":")" + made->native_signature +
                                                    R"(","created_at_ms":1765432100123})"));
  clock->advance(std::chrono::hours(1));
  auto again = send(*first, 1);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->created_at_ms, 1'765'432'100'123u);
  auto abandoned = abandon(*first, *made, 2000);
  ASSERT_TRUE(abandoned.ok()) << journal_text(abandoned);
  auto settled = outcome(*first, *made, ok_outcome());
  ASSERT_TRUE(settled.ok()) << journal_text(settled);
  auto reread = list_transaction_records(context(*first));
  ASSERT_TRUE(reread.ok()) << journal_text(reread);
  auto dated = std::find_if(reread->begin(), reread->end(), [&](const TransactionRecord& r) { return r.id == made->id; });
  ASSERT_NE(dated, reread->end());
  EXPECT_EQ(dated->created_at_ms, 1'765'432'100'123u);
  EXPECT_EQ(dated->abandoned_at_ms, 2000u);
  EXPECT_TRUE(dated->outcome.has_value());

  // What a reader that does not know the member sees still verifies; so does a changed time,
  // which the signature does not cover.
  TransactionRecord undated = *dated;
  undated.created_at_ms.reset();
  EXPECT_TRUE(verify_transaction_record(undated).ok());
  TransactionRecord moved = *dated;
  moved.created_at_ms = 1;
  EXPECT_TRUE(verify_transaction_record(moved).ok());
}

}  // namespace
}  // namespace velk::journal::transaction_tests

namespace velk::journal::transaction_tests {
namespace {

// The vault's check for unfinished work asks the journals through the same functions.
TEST_F(TransactionJournal, VaultRemovalWaitsForTheJournals) {
  auto r = send(*first, 0);
  ASSERT_TRUE(r.ok());
  auto refused = lifecycle::authorize_vault_removal(kVaultPassword, vault_path, device);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), VaultError::Kind::RecoveryOutstanding);

  ASSERT_TRUE(abandon(*first, *r).ok());
  test_files::write_text(journal_dir() / "note.txt", "not a record");
  auto unreadable = lifecycle::authorize_vault_removal(kVaultPassword, vault_path, device);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(vault_error_message(unreadable.error()), "streaming recovery record is corrupt");

  fs::remove(journal_dir() / "note.txt");
  EXPECT_TRUE(lifecycle::authorize_vault_removal(kVaultPassword, vault_path, device).ok());
}

}  // namespace
}  // namespace velk::journal::transaction_tests
