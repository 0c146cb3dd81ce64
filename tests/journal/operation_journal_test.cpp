// The operation journal: creation, admission, funding and terminal receipts, abandonment and the
// outstanding query, on a real sealed vault.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/hash/hash.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/outstanding.hpp"

namespace velk::journal::operation_tests {
namespace {

using namespace fixture;

// Roots are 64 lower-case hex digits; the same root with a capital letter is refused.
const std::string kRoot(64, 'c');
const std::string kOtherRoot(64, 'd');

// Funding receipts must carry the hash in capitals; the Funding test shows the lower-case form
// being refused.
std::string upper_sha256(const Bytes& bytes) {
  std::string hex = to_hex(crypto::sha256(bytes));
  std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
  return hex;
}

Json intent(const std::string& root = kRoot) { return Json{{"messageRoot", root}, {"amount", 1}}; }

// The hash is computed from `raw`, so passing other bytes yields a different receipt that is still
// consistent in itself. The height "+7" shows that a leading plus sign is accepted.
Json funding(const std::string& root = kRoot, Bytes raw = {1, 2, 3}) {
  return Json{{"schema", "velk.wallet.legacyFundingReceipt.v1"},
              {"operationRoot", root},
              {"rawHex", to_hex(raw)},
              {"hash", upper_sha256(raw)},
              {"code", 0},
              {"height", "+7"}};
}

// A kind other than Bond or Lp gets the join schema. The entries of `hashes` are merged in last,
// so a test can add a hash key, set one to null, or replace a key set here.
Json terminal(OperationKind kind, const std::string& root, const Json& hashes) {
  const char* schema = kind == OperationKind::Bond ? "velk.wallet.bondReceiptEvidence.v1"
                       : kind == OperationKind::Lp ? "velk.wallet.lpFundingReceiptEvidence.v1"
                                                   : "velk.wallet.osmosisJoinReceiptEvidence.v1";
  Json receipt{{"schema", schema}, {"operationRoot", root}, {"hostVerdict", "success"}};
  receipt.update(hashes);
  return receipt;
}

class OperationJournal : public SealedVault {
 protected:
  Result<OperationRecord, JournalError> create(const UnlockedVault& vault, OperationKind kind, const Json& i) {
    return create_operation_record(context(vault), kind, i);
  }
  fs::path ops() const { return journal_dir("vault.operations"); }
};

TEST_F(OperationJournal, CreateIsIdempotentAndKeyedBySignerAndRoot) {
  auto made = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(made.ok()) << journal_text(made);
  EXPECT_EQ(made->id, operation_record_id(signer_of(*first), kRoot));
  // Remembered so that the repeated call below can be shown to leave the file alone, not to
  // rewrite it with equal content.
  const auto written = fs::last_write_time(ops() / (made->id + ".json"));
  // Key order plays no part; the second call writes nothing.
  auto again = create(*first, OperationKind::Lp, Json::parse(R"({"amount":1,"messageRoot":")" + kRoot + "\"}"));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(records_equal(*again, *made));
  EXPECT_EQ(fs::last_write_time(ops() / (made->id + ".json")), written);

  // The kind is not part of the id, so a Bond for this root lands on the Lp record and is refused
  // instead of getting a record of its own.
  EXPECT_EQ(journal_text(create(*first, OperationKind::Bond, intent())), kSlotTakenText);
  // 1.0 equals 1 as a number, yet it makes a different intent: the comparison must tell integers
  // from floats.
  Json floaty = intent();
  floaty["amount"] = 1.0;
  EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, floaty)), kSlotTakenText);

  // Another account gets its own record for the same root; each lists its own.
  auto theirs = create(*second, OperationKind::Lp, intent());
  ASSERT_TRUE(theirs.ok());
  EXPECT_NE(theirs->id, made->id);
  EXPECT_EQ(list_operation_records(context(*first))->size(), 1u);
  EXPECT_EQ(list_operation_records(context(*second))->size(), 1u);
  // The query takes only the vault path, with no account, so it counts across both.
  EXPECT_EQ(*has_outstanding_operations(vault_path), 2u);  // one of each account
}

// A list told to stop asks before each record file and stops at the first question answered true;
// the lock it held is free again once its session is dropped. Through the memo and without it.
TEST_F(OperationJournal, AListToldToStopEndsAtTheNextFile) {
  // Three record files, so a full listing asks three times.
  for (char root : {'a', 'b', 'c'}) ASSERT_TRUE(create(*first, OperationKind::Lp, intent(std::string(64, root))).ok());
  // The cast gives both elements of the list one type, which the range-for needs to deduce it.
  for (RecordMemo* with : {static_cast<RecordMemo*>(nullptr), &memo}) {
    // Stops at the first, second or third question; 3 is never reached with three files and stands
    // for a listing that runs to its end.
    for (int stop_at : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(stop_at) + (with ? " through the memo" : ""));
      int asked = 0;
      // The counter is compared before it is raised. With stop_at 1 the first question compares 0
      // and goes on, the second compares 1 and stops, leaving `asked` at 2, which is stop_at + 1.
      const StopReading stop = [&] { return asked++ == stop_at; };
      {
        // The session lives in this inner block so that its lock is released before the lock is
        // tried again below.
        auto session = open_journal_session(*first, vault_path, protection);
        ASSERT_TRUE(session.ok());
        auto listed = list_operation_records(*session, vault_path, with, &stop);
        if (stop_at < 3) {
          ASSERT_FALSE(listed.ok());
          EXPECT_EQ(asked, stop_at + 1);
        } else {
          ASSERT_TRUE(listed.ok());
          EXPECT_EQ(listed->size(), 3u);
          EXPECT_EQ(asked, 3);
        }
      }
      // The deadline turns a lock that is still held into a failed check after five seconds
      // instead of a hanging test.
      EXPECT_TRUE(store::lock_recovery_store_with_deadline(vault_path, std::chrono::steady_clock::now() +
                                                                           std::chrono::seconds(5))
                      .ok());
    }
  }
}

TEST_F(OperationJournal, CreateRefusesBadIntentsBeforeReading) {
  // A stray file would fail any read: these refusals come first.
  fs::create_directories(ops());
  test_files::write_text(ops() / "stray.txt", "x");
  // In turn: not an object, no root at all, and a root that is not a string.
  for (const Json& bad : {Json::array({1}), Json{{"amount", 1}}, Json{{"messageRoot", 5}}}) {
    EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, bad)), kOperationCorruptText) << bad;
  }
  // Removed so that the next refusal can be due only to the capital letter, and so that the count
  // below sees only what the calls wrote.
  fs::remove(ops() / "stray.txt");
  std::string upper = kRoot;
  upper[0] = 'C';
  EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, intent(upper))), kOperationCorruptText);
  // None of the refused intents may leave a file behind, nor count as outstanding.
  EXPECT_EQ(files_in(ops()), 0u);
  EXPECT_EQ(*has_outstanding_operations(vault_path), 0u);
}

TEST_F(OperationJournal, Admission) {
  auto made = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(made.ok());
  // An admission request must contain the very intent the record was created with. The two
  // refusals below leave it out or give the intent of another root.
  const Json request{{"intent", intent()}, {"nonce", "n1"}};
  auto admit = [&](const Json& req, std::optional<Json> resp) {
    return record_operation_admission(context(*first), kRoot, req, resp);
  };
  EXPECT_EQ(journal_text(record_operation_admission(context(*first), kOtherRoot, request, std::nullopt)), kOperationNotFoundText);
  EXPECT_EQ(journal_text(admit(Json{{"nonce", "n1"}}, std::nullopt)), kSlotTakenText);
  EXPECT_EQ(journal_text(admit(Json{{"intent", intent(kOtherRoot)}}, std::nullopt)), kSlotTakenText);

  // The first admission fixes the request and may come without a response. A later call with the
  // same request can add the response.
  auto first_call = admit(request, std::nullopt);
  ASSERT_TRUE(first_call.ok());
  EXPECT_FALSE(first_call->admission_response);
  auto with_response = admit(request, Json{{"ok", true}});
  ASSERT_TRUE(with_response.ok());
  EXPECT_EQ(*with_response->admission_response, (Json{{"ok", true}}));
  // Once stored, the response cannot be replaced. Repeating the request without a response is
  // still accepted, as the next line checks.
  EXPECT_EQ(journal_text(admit(request, Json{{"ok", false}})), kConflictText);
  EXPECT_TRUE(admit(request, std::nullopt).ok());
  // Only the nonce differs from the admitted request, and that is enough for a refusal.
  EXPECT_EQ(journal_text(admit(Json{{"intent", intent()}, {"nonce", "n2"}}, std::nullopt)), kSlotTakenText);

  // The admissions changed the stored record, so `made` is stale by now. Abandoning compares
  // against the caller's copy, hence the fresh listing.
  auto listed = list_operation_records(context(*first));
  ASSERT_TRUE(listed.ok());
  ASSERT_TRUE(abandon_operation_record(context(*first), (*listed)[0], 5).ok());
  // Even the request that was admitted before is refused once the record is abandoned.
  EXPECT_EQ(journal_text(admit(request, std::nullopt)), kSlotTakenText);
}

TEST_F(OperationJournal, Funding) {
  auto lp = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(lp.ok());
  auto join = create(*first, OperationKind::LpJoin, intent(kOtherRoot));
  ASSERT_TRUE(join.ok());

  // Each variant departs from the valid receipt in one respect: hash in lower case, code as a
  // float, height zero, no raw bytes (with the hash that matches them), or the root of another
  // operation.
  Json lower = funding();
  lower["hash"] = to_hex(crypto::sha256(Bytes{1, 2, 3}));
  Json float_code = funding();
  float_code["code"] = 0.0;
  Json zero_height = funding();
  zero_height["height"] = "0";
  Json empty_raw = funding(kRoot, {});
  Json other_root = funding(kOtherRoot);
  for (const Json& bad : {lower, float_code, zero_height, empty_raw, other_root}) {
    EXPECT_EQ(journal_text(record_operation_funding(context(*first), *lp, bad)), kOperationCorruptText) << bad;
  }
  // This receipt is well formed and names the right root; it is refused because an LpJoin record
  // takes no funding.
  EXPECT_EQ(journal_text(record_operation_funding(context(*first), *join, funding(kOtherRoot))), kOperationCorruptText);

  auto funded = record_operation_funding(context(*first), *lp, funding());
  ASSERT_TRUE(funded.ok()) << journal_text(funded);
  // Repeating the same receipt against the current copy succeeds, while other bytes for the same
  // root conflict with the stored evidence.
  EXPECT_TRUE(record_operation_funding(context(*first), *funded, funding()).ok());
  EXPECT_EQ(journal_text(record_operation_funding(context(*first), *funded, funding(kRoot, {9}))), kConflictText);
  EXPECT_EQ(journal_text(record_operation_funding(context(*first), *lp, funding())), kSlotTakenText);  // stale copy

  // The same funding hash on another record, of any account, is taken.
  auto theirs = create(*second, OperationKind::Bond, intent());
  ASSERT_TRUE(theirs.ok());
  EXPECT_EQ(journal_text(record_operation_funding(context(*second), *theirs, funding())), kSlotTakenText);
}

TEST_F(OperationJournal, TerminalReceipts) {
  auto bond = create(*first, OperationKind::Bond, intent());
  ASSERT_TRUE(bond.ok());
  const std::string hash(64, 'e');
  const std::string hash_upper(64, 'E');
  // A hash key that is present but null spoils the receipt, even though the other hash is valid.
  EXPECT_EQ(journal_text(record_operation_terminal_receipt(
                context(*first), *bond,
                terminal(OperationKind::Bond, kRoot, Json{{"controllerTxHash", nullptr}, {"hostTxHash", hash}}))),
            kOperationCorruptText);
  EXPECT_EQ(journal_text(record_operation_terminal_receipt(context(*first), *bond,
                                                         terminal(OperationKind::Lp, kRoot, Json{{"hostTxHash", hash}}))),
            kOperationCorruptText);  // the schema of another kind

  // Abandoning returns the updated record. The receipt call below must be given that copy, since
  // `bond` no longer matches what is stored.
  auto abandoned = abandon_operation_record(context(*first), *bond, 77);
  ASSERT_TRUE(abandoned.ok());
  auto done = record_operation_terminal_receipt(context(*first), *abandoned,
                                                terminal(OperationKind::Bond, kRoot, Json{{"hostTxHash", hash}}));
  ASSERT_TRUE(done.ok()) << journal_text(done);  // an abandoned record takes its terminal receipt
  // The query counts neither records that were abandoned nor those closed by a receipt; this one
  // is both.
  EXPECT_EQ(*has_outstanding_operations(vault_path), 0u);

  auto other = create(*second, OperationKind::Bond, intent(kOtherRoot));
  ASSERT_TRUE(other.ok());
  // The first record holds this hash as its host hash, here it arrives as a controller hash: the
  // check for reuse spans both fields, ignores letter case and crosses accounts.
  EXPECT_EQ(journal_text(record_operation_terminal_receipt(
                context(*second), *other,
                terminal(OperationKind::Bond, kOtherRoot, Json{{"controllerTxHash", hash_upper}}))),
            kSlotTakenText);  // the same hash in other letters, on another account's record
  // While a record is open, creating it again with the same intent returns it; after its terminal
  // receipt the same call is a conflict.
  EXPECT_EQ(journal_text(create(*first, OperationKind::Bond, intent())), kConflictText);  // closed
}

TEST_F(OperationJournal, AbandonAgainstExpectedCopies) {
  auto made = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(made.ok());
  // Zero is refused as an abandonment time.
  EXPECT_EQ(journal_text(abandon_operation_record(context(*first), *made, 0)), kSlotTakenText);
  auto once = abandon_operation_record(context(*first), *made, 100);
  ASSERT_TRUE(once.ok());
  // Abandoning again with the current copy succeeds but keeps the first time: 100 stays, 200 is
  // dropped.
  auto again = abandon_operation_record(context(*first), *once, 200);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->abandoned_at_ms, 100u);
  // The time equals the stored one, yet the call fails, because `made` was read before the
  // abandonment.
  EXPECT_EQ(journal_text(abandon_operation_record(context(*first), *made, 100)), kSlotTakenText);  // stale copy
  // The copy is current here, so the refusal comes from the record being abandoned.
  EXPECT_EQ(journal_text(record_operation_funding(context(*first), *once, funding())), kSlotTakenText);
  // An id that no record has is reported as not found, not as a stale copy.
  OperationRecord foreign = *made;
  foreign.id = std::string(64, '0');
  EXPECT_EQ(journal_text(abandon_operation_record(context(*first), foreign, 5)), kOperationNotFoundText);
}

TEST_F(OperationJournal, OversizedIntentCannotBeSigned) {
  Json big = intent();
  // Makes the intent too large to sign. Signing precedes storing, so no file may appear.
  big["padding"] = std::string(70'000, 'x');
  EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, big)), "could not build or sign the transaction");
  EXPECT_EQ(files_in(ops()), 0u);
}

TEST_F(OperationJournal, EditedFileStopsEveryOperation) {
  auto made = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(made.ok());
  const fs::path file = ops() / (made->id + ".json");
  std::string text = test_files::read_text(file);
  // The replacement has the same ten characters in length and leaves valid JSON, so only the
  // record's authentication can reveal the edit.
  text.replace(text.find("\"amount\":1"), 10, "\"amount\":2");
  test_files::write_text(file, text);
  // Asked for the account that does not own the edited record: every file is checked before the
  // list is narrowed to one account.
  EXPECT_EQ(journal_text(list_operation_records(context(*second))), kOperationCorruptText);
  // A corrupt record makes the query fail; it must not be skipped, which would report less
  // outstanding work than there may be.
  auto outstanding = has_outstanding_operations(vault_path);
  ASSERT_FALSE(outstanding.ok());
  EXPECT_EQ(outstanding.error().kind(), StreamingRecoveryError::Kind::Corrupt);
}

// The memo of verified records (the fixture's context passes one, as the wallet does) never
// answers for an operation record changed behind the wallet's back: the same size and
// modification time, other bytes. Every call that reads the journal, and the outstanding query
// as the vault check runs it, refuses the changed file as a full read does.
TEST_F(OperationJournal, RecordChangedOnDiskIsCaughtThroughTheMemo) {
  auto mine = create(*first, OperationKind::Lp, intent());
  ASSERT_TRUE(mine.ok());
  auto theirs = create(*second, OperationKind::Bond, intent(kOtherRoot));
  ASSERT_TRUE(theirs.ok());
  // Leaves `mine` as the only outstanding record, while the file of `theirs` must still be read
  // and verified.
  ASSERT_TRUE(abandon_operation_record(context(*second), *theirs, 9).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered
  // Folds the vault check into one string, either its error message, the number of outstanding
  // operations or "clear", so that the same call serves before and after the change.
  auto outstanding = [&] {
    auto check = store::outstanding_recovery_check(vault_path, journal_outstanding_queries(&memo));
    if (!check) return streaming_error_message(check.error());
    return check->is_outstanding() ? "outstanding: " + std::to_string(check->work().operations) : std::string("clear");
  };
  for (int call = 0; call < 3; ++call) {  // verified in full, then from the memo
    SCOPED_TRACE(call);
    auto listed = list_operation_records(context(*first));
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(records_equal(listed->front(), *mine));
    EXPECT_EQ(*has_outstanding_operations(vault_path, &memo), 1u);
    EXPECT_EQ(outstanding(), "outstanding: 1");
    // Creating the same intent again returns the stored record, so it can be repeated each round
    // without altering the count.
    EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, intent())), "ok");
  }
  // The changed file is the other account's abandoned record. It is neither listed for the first
  // account nor counted, yet every call below must refuse.
  ASSERT_TRUE(test_files::change_digit_keeping_times(ops() / (theirs->id + ".json"), "\"amount\":"));
  EXPECT_EQ(journal_text(list_operation_records(context(*first))), kOperationCorruptText);
  EXPECT_EQ(journal_text(create(*first, OperationKind::Lp, intent())), kOperationCorruptText);
  // `mine` still matches its own untouched file, so this refusal and the next can stem only from
  // the other record.
  EXPECT_EQ(journal_text(record_operation_funding(context(*first), *mine, funding())), kOperationCorruptText);
  EXPECT_EQ(journal_text(abandon_operation_record(context(*first), *mine, 5)), kOperationCorruptText);
  auto query = has_outstanding_operations(vault_path, &memo);
  ASSERT_FALSE(query.ok());
  EXPECT_EQ(query.error().kind(), StreamingRecoveryError::Kind::Corrupt);
  EXPECT_EQ(outstanding(), streaming_error_message(StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)));
}

// The digest covers the compact JSON text of schema, signer and root, in that order. A space added
// or an element moved would change every id, and with it the file names records are found under.
TEST(OperationRecordId, IsTheDigestOfTheArray) {
  const std::string array = R"(["velk.wallet.operation-journal.v1","0xabc",")" + kRoot + "\"]";
  EXPECT_EQ(operation_record_id("0xabc", kRoot), crypto::sha256_hex(as_bytes(array)));
}

}  // namespace
}  // namespace velk::journal::operation_tests
