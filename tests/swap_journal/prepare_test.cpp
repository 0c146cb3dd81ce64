// Preparing a vault swap against the journal tests' sealed vault: what is bound, signed and
// written, what is refused, and what a refusal leaves.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/swap_journal/prepare_support.hpp"

namespace velk::swap_journal::swap_test {
namespace {

// Runs the prepare on the fixture's vaults and compares it with records from the builder, a second
// path to the same result. A difference in any field therefore shows up as an unequal record.
class PrepareTest : public SwapDirectory {
 protected:
  // Taken from the vault that signs, as a review naming another account's owner is refused.
  std::string owner() const { return signer_of(*first); }
  EvmVaultSwapBinding binding() const { return eth_cosmos_binding(owner()); }

  Result<EvmVaultSwapRecord, EvmVaultSwapError> prepare(const EvmTx& tx, const requests::EvmVaultSwapReview& review,
                                                       const UnlockedVault* vault = nullptr) {
    // With no vault given, the first account prepares.
    return prepare_evm_vault_swap(context(vault ? *vault : *first), *clock, tx, review);
  }

  // The builder's "prepared" record of the binding, stamped with the test clock.
  EvmVaultSwapRecord expected(const EvmVaultSwapBinding& b) const {
    EvmVaultSwapRecord r = record_in(*first, b, std::string(swap::kStatusPrepared));
    r.created_at_unix_ms = clock->unix_millis();
    return r;
  }

  // Writes a record straight into the directory without the prepare, which lets a test set up
  // statuses a prepare never produces. The name is the payment hash without "0x" plus the
  // extension for the status, such as ".settled" for "delivered".
  void place(const EvmVaultSwapRecord& r) {
    put_bytes(r.pay_tx.substr(2), ext_of(r.status), evm_vault_swap_record_json(r));
  }
};

TEST_F(PrepareTest, FirstPrepareCreatesTheDirectoryAndWritesThePreparedRecord) {
  // Makes sure the directory checked below was created by the prepare and not by the fixture.
  ASSERT_FALSE(fs::exists(swap_dir()));
  const auto record = prepare(payment_of(*first, binding()), review_of(binding()));
  ASSERT_TRUE(record.ok()) << kind_text(record);
  EXPECT_EQ(*record, expected(binding()));
  EXPECT_EQ(names(), std::vector<std::string>{record->pay_tx.substr(2) + ".bin"});
  // owner_all is 0700: the mask keeps all nine permission bits, so any right for group or others
  // fails the comparison.
  EXPECT_EQ(fs::status(swap_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(test_files::read_text(swap_dir() / (record->pay_tx.substr(2) + ".bin")), evm_vault_swap_record_json(*record));
}

// The cross-check fixture's "prepared" record of account 0 was signed and written by an independent
// implementation from the same review and payment: the file written here is the same bytes.
TEST_F(PrepareTest, WritesTheCrossCheckedRecordBytes) {
  const FixtureFile& fixture = fixture_file("v3_prepared");
  // The prepare below signs with the first vault, so a fixture of another account could not match.
  ASSERT_EQ(fixture.account, 0);
  // The creation time is part of the compared bytes, so the clock must show the fixture's moment.
  // The factor turns milliseconds into the clock's finer unit.
  clock->set(1765000000000ULL * 1'000'000ULL);
  EvmTx tx = payment_of(*first, binding());
  std::fill(tx.data.begin() + 68, tx.data.end(), 0);  // the page's last word: the journal fills it
  const auto record = prepare(tx, review_of(binding()));
  ASSERT_TRUE(record.ok()) << kind_text(record);
  EXPECT_EQ(record->pay_tx, fixture.pay_tx);
  EXPECT_EQ(test_files::read_text(swap_dir() / (fixture.stem() + ".bin")), fixture.bytes);
}

// Review edits and payment edits, each with what the prepare answers. A refusal writes nothing.
TEST_F(PrepareTest, BindsTheReviewAndThePayment) {
  const std::string digest_word = [&] {
    const Bytes call = vault_call_for(binding());
    // The call data is 100 bytes: a 4 byte selector, the pool word in bytes 4 to 35, the amount
    // word in 36 to 67 and the digest word from 68 on. The edits below aim at these places: byte
    // 10 is padding before the pool address, byte 35 the last of the pool, byte 67 the last of the
    // amount.
    return to_hex(ByteView(call).subspan(68));
  }();
  // An empty function means that side is left as built. The rows with capitals set index 1 back to
  // 'x', because toupper also turns the "0x" prefix into "0X" and only the digits are meant to
  // change.
  const struct {
    const char* name;
    std::function<void(requests::EvmVaultSwapReview&)> review;
    std::function<void(EvmTx&)> tx;
    std::string error;  // "ok": the builder's record of the unedited binding
  } cases[] = {
      {"as built", {}, {}, "ok"},
      {"owner in capitals", [](auto& r) { r.owner = "0x" + std::string(r.owner.substr(2)); for (char& c : r.owner) c = static_cast<char>(std::toupper(c)); r.owner[1] = 'x'; }, {}, "ok"},
      {"pool in capitals", [](auto& r) { for (char& c : r.pool) c = static_cast<char>(std::toupper(c)); r.pool[1] = 'x'; }, {}, "ok"},
      {"target asset in small letters", [](auto& r) { r.target_asset = "atom"; }, {}, "ok"},
      {"last word zeros", {}, [](EvmTx& t) { std::fill(t.data.begin() + 68, t.data.end(), 0); }, "ok"},
      {"last word random", {}, [](EvmTx& t) { for (std::size_t i = 68; i < 100; ++i) t.data[i] = static_cast<std::uint8_t>(i * 37); }, "ok"},
      {"review of account 1", [this](auto& r) { r.owner = signer_of(*second); }, {}, "invalid EVM vault-swap binding"},
      {"another pool", [](auto& r) { r.pool = "0x3445b025977ca236335563117b4a69789d0889a5"; }, {}, "invalid EVM vault-swap binding"},
      {"value 1", {}, [](EvmTx& t) { t.value = 1; }, "invalid EVM vault-swap binding"},
      {"no recipient", {}, [](EvmTx& t) { t.to.reset(); }, "invalid EVM vault-swap binding"},
      {"99 bytes", {}, [](EvmTx& t) { t.data.pop_back(); }, "invalid EVM vault-swap binding"},
      {"101 bytes", {}, [](EvmTx& t) { t.data.push_back(0); }, "invalid EVM vault-swap binding"},
      {"selector byte", {}, [](EvmTx& t) { t.data[3] ^= 1; }, "invalid EVM vault-swap binding"},
      {"padding byte", {}, [](EvmTx& t) { t.data[10] = 1; }, "invalid EVM vault-swap binding"},
      {"pool byte", {}, [](EvmTx& t) { t.data[35] ^= 1; }, "invalid EVM vault-swap binding"},
      {"amount byte", {}, [](EvmTx& t) { t.data[67] ^= 1; }, "invalid EVM vault-swap binding"},
      {"amount in the review", [](auto& r) { r.source_amount_base_units = "1000000000000001"; }, {}, "invalid EVM vault-swap binding"},
      {"rail of chain 137", [](auto& r) { r.rail = "pol-cosmos"; r.route_id = "polygon-pol-atom-opening"; r.pay_denom = "upol"; }, {}, "invalid EVM vault-swap binding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the record of an accepted row would still hold the nonce and decide the answer
    // of the next row.
    fs::remove_all(swap_dir());
    requests::EvmVaultSwapReview review = review_of(binding());
    // Always built from the unedited binding, so an edit to the review alone makes the two sides
    // disagree.
    EvmTx tx = payment_of(*first, binding());
    if (c.review) c.review(review);
    if (c.tx) c.tx(tx);
    const auto record = prepare(tx, review);
    EXPECT_EQ(kind_text(record), c.error == "ok" ? "ok" : c.error);
    if (c.error == "ok") {
      ASSERT_TRUE(record.ok());
      EXPECT_EQ(*record, expected(binding()));
      // The offset skips "0x" and 68 bytes at two digits each, 2 + 136. The last word must be the
      // binding's digest whatever the payment carried there, zeros or other bytes.
      EXPECT_EQ(record->tx.data.substr(2 + 136), digest_word);
    } else {
      EXPECT_TRUE(names().empty());
    }
  }
}

// The refusal that names the nonce and the swap that holds it.
std::string held_text(const EvmVaultSwapRecord& holder, const std::string& status) {
  // Looked up with at(), which throws for a status not listed, so a new status needs its words
  // here before a test can use it.
  const std::map<std::string, std::string> words = {{"prepared", "prepared, its payment not yet confirmed"},
                                                    {"source_succeeded", "paid"},
                                                    {"source_reverted_manual", "reverted on chain"},
                                                    {"delivered", "delivered"},
                                                    {"closed_never_mined", "closed: two nodes showed its payment could not be mined"}};
  // A swap whose payment is not made yet keeps the account's count where it is: it is sent first.
  const std::string advice = status == "prepared"
                                 ? " Send its payment first, with \"Send payment\" on its row under Vault swaps; once "
                                   "that payment is in a block, refresh the account and prepare this swap again."
                                 : " Each payment needs a nonce of its own: refresh the account and prepare the swap again.";
  // Nonce, chain and hash come from the swap that holds the nonce, not from the one being refused.
  return "Nonce " + holder.binding.nonce + " on chain " + holder.binding.chain_id + " is already used by vault swap " +
         holder.pay_tx + " (" + words.at(status) + ")." + advice;
}

// Preparing the same payment twice must be harmless: the second call gives back what is stored,
// even when that swap has long moved on from "prepared".
TEST_F(PrepareTest, SamePaymentAgainAnswersTheStoredRecordWhateverItsStatus) {
  for (const std::string status :
       {"prepared", "source_succeeded", "source_reverted_manual", "delivered", "closed_never_mined"}) {
    SCOPED_TRACE(status);
    fs::remove_all(swap_dir());
    // The builder's helper makes no closed record, so that case is first placed as "prepared" and
    // then closed.
    EvmVaultSwapRecord stored = record_in(*first, binding(), status == "closed_never_mined" ? "prepared" : status);
    place(stored);
    if (status == "closed_never_mined") {
      // The closing call is given only the payment hash and the closure, so the record has to be
      // in the directory already. What it returns replaces `stored`, as closing changes the
      // record.
      stored = close_evm_vault_swap_never_mined(context(*first), stored.pay_tx, never_mined_closure(stored)).value();
    }
    // Taken after any closing, so it holds exactly the state that both prepares below must leave
    // alone.
    const auto before = snapshot(swap_dir());
    const auto again = prepare(payment_of(*first, binding()), review_of(binding()));
    ASSERT_TRUE(again.ok()) << kind_text(again);
    EXPECT_EQ(*again, stored);
    // Compares names and bytes of every file, so a rewrite with other content or an extra file
    // would be caught.
    EXPECT_EQ(snapshot(swap_dir()), before);
    // The same payment with a changed review is another payment (its call data commits to the
    // review) on the same nonce: refused whatever became of the stored swap, a nonce stays taken.
    requests::EvmVaultSwapReview changed = review_of(binding());
    // Only the review changes. The payment still carries the old digest, but the prepare replaces
    // that word, which makes it a different payment on the same nonce.
    changed.recipient = "cosmos1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
    EXPECT_EQ(kind_text(prepare(payment_of(*first, binding()), changed)), held_text(stored, status));
    EXPECT_EQ(snapshot(swap_dir()), before);
  }
}

// An earlier swap on the same chain and nonce with another payment (another recipient): the
// owner's holds the nonce whatever its status; another account's never does.
TEST_F(PrepareTest, SwapsOfTheOwnerHoldTheirNonceWhateverTheirStatus) {
  const struct {
    std::string status;
    int account;
    bool blocks;
  } cases[] = {
      {"prepared", 0, true},          {"source_succeeded", 0, true},  {"delivered", 0, true},
      {"source_reverted_manual", 0, true}, {"prepared", 1, false}, {"delivered", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " of account " + std::to_string(c.account));
    fs::remove_all(swap_dir());
    EvmVaultSwapBinding other = eth_cosmos_binding(signer_of(vault_of(c.account)));
    // For account 0 this is what makes the earlier swap another payment; with the same recipient
    // the prepare would answer the stored record instead of refusing.
    other.recipient = "cosmos1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
    // Signed by the account of the row, so that its owner and its signature agree.
    const EvmVaultSwapRecord earlier = record_in(vault_of(c.account), other, c.status);
    place(earlier);
    const auto before = snapshot(swap_dir());
    const auto record = prepare(payment_of(*first, binding()), review_of(binding()));
    if (c.blocks) {
      EXPECT_EQ(kind_text(record), held_text(earlier, c.status));
      EXPECT_EQ(snapshot(swap_dir()), before);
    } else {
      EXPECT_EQ(kind_text(record), "ok");
      // The other account's file stays and one new record joins it: one file before, two after.
      EXPECT_EQ(snapshot(swap_dir()).size(), before.size() + 1);
    }
  }
}

// A malformed name stops the prepare only under ".bin". The other extensions are let through here
// even with a bad name or with content that is no record.
TEST_F(PrepareTest, EntriesOfTheDirectory) {
  const std::string stem63(63, 'a');
  // Has the full 64 characters, so the capital is the only thing wrong with it.
  const std::string capitals = std::string(63, 'a') + "B";
  const struct {
    const char* name;
    std::string entry;
    std::string error;
  } cases[] = {
      {"bin with 63 digits", stem63 + ".bin", kSwapCorruptText},
      {"bin with a capital", capitals + ".bin", kSwapCorruptText},
      {"done with 63 digits", stem63 + ".done", "ok"},
      {"done with a capital", capitals + ".done", "ok"},
      {"done of nothing readable", std::string(64, 'c') + ".done", "ok"},
      {"json", std::string(64, 'c') + ".json", "ok"},
      {"settled that is no record", std::string(64, 'c') + ".settled", "ok"},
      {"other file", "notes.txt", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(swap_dir());
    // Splits at the last dot because put_bytes takes stem and extension separately: "notes.txt"
    // becomes "notes" and "txt".
    const auto dot = c.entry.rfind('.');
    put_bytes(c.entry.substr(0, dot), c.entry.substr(dot + 1), "{}");
    EXPECT_EQ(kind_text(prepare(payment_of(*first, binding()), review_of(binding()))), c.error);
  }
}

TEST_F(PrepareTest, StaleTemporaryFilesAreDeletedFirst) {
  // Has the form of the writer's temporary names, prefix, 32 hex digits and ".tmp", as a write cut
  // short would leave it.
  put_bytes(".evm-swap-0123456789abcdef0123456789abcdef", "tmp", "half");
  const auto record = prepare(payment_of(*first, binding()), review_of(binding()));
  ASSERT_TRUE(record.ok()) << kind_text(record);
  EXPECT_EQ(names(), std::vector<std::string>{record->pay_tx.substr(2) + ".bin"});
}

TEST_F(PrepareTest, AnUnresolvedTransactionOfTheOwnerOnTheChainHoldsEveryNonce) {
  EvmTx other = payment_of(*first, binding());
  // Nonce 9 is what the refusal has to name; with the call data emptied as well, this is a plain
  // transaction and no vault swap.
  other.nonce = 9;
  other.data = {};
  // Goes through the journal for ordinary transactions, which is why the swap directory must still
  // be empty after the refusal.
  const auto saved = journal_evm_transaction(context(*first), other, Json{{"nonce", "9"}});
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(kind_text(prepare(payment_of(*first, binding()), review_of(binding()))),
            "Saved transaction " + saved->hash +
                " (nonce 9) on chain 1 has no final result yet; settle it under Recovery before a new payment on this "
                "chain.");
  EXPECT_TRUE(names().empty());
  // Account 1 has no unresolved transaction there.
  const EvmVaultSwapBinding theirs = eth_cosmos_binding(signer_of(*second));
  // The second vault is passed along so that account 1 is the one preparing. Same chain, same
  // journal, but the hold belongs to the owner of the unresolved transaction.
  EXPECT_EQ(kind_text(prepare(payment_of(*second, theirs), review_of(theirs), second.get())), "ok");
}

}  // namespace
}  // namespace velk::swap_journal::swap_test
