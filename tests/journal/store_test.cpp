/*
 * Checks how transaction and operation records are kept as one JSON file per id, in two
 * directories beside the vault file. Tests store records through the journal calls or put files,
 * links and odd entries there by hand, then compare error texts, bytes on disk and modes. The
 * verifier callback handed to a store or a read stands aside unless a test passes one that
 * refuses. Table-driven tests clear the journal before each case, since a leftover entry would
 * decide the next result. Cases that change a file's owner need the rights of root.
 */
#include "vault/journal/journal_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/files/posix_file.hpp"
#include "tests/journal/support.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/files.hpp"

namespace velk::journal {
namespace {

using test::kAnyOperation;
using test::kAnyTransaction;
using test::kId;
using test::kOtherId;
using test::sample_operation;
using test::sample_transaction;
using test_files::mode_of;
using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;

// These texts show which check refused. The first two stand for a bad record, file name or size in
// one journal; the streaming pair stands for a wrong kind or owner of a file-system entry, or a
// failed system call, and reads the same for both journals.
constexpr const char* kCorrupt = "transaction recovery record is corrupt or unauthenticated";
constexpr const char* kOpCorrupt = "operation recovery record is corrupt or unauthenticated";
constexpr const char* kStreamingCorrupt = "streaming recovery record is corrupt";
constexpr const char* kStreamingIo = "streaming recovery io error";

// Folds success and failure into one string, so a single comparison covers both and the error is
// read only when there is one.
template <class T>
std::string error_text(const Result<T, JournalError>& r) {
  return r.ok() ? std::string("(ok)") : journal_error_message(r.error());
}

// Nothing exists under tmp at the start, and the vault file itself is not written: the journal
// calls work from its path alone. Some tests point vault elsewhere; the directory helpers follow
// app, not vault, so those tests spell out their paths.
class JournalStore : public ::testing::Test {
 protected:
  fs::path transactions() const { return app / "vault.transactions"; }
  fs::path operations() const { return app / "vault.operations"; }
  fs::path file_of(const std::string& id) const { return transactions() / (id + ".json"); }

  std::string list_transactions() { return error_text(read_transaction_journal(vault, kAnyTransaction)); }
  std::string list_operations() { return error_text(read_operation_journal(vault, kAnyOperation)); }
  // ASSERT leaves just this helper, not the calling test, so a failed store is reported and the
  // test goes on to its own checks.
  void store(const TransactionRecord& record) {
    auto stored = store_transaction_record(vault, record, kAnyTransaction);
    ASSERT_TRUE(stored.ok()) << error_text(stored);
  }

  TempDir tmp;
  fs::path app = tmp / "app";
  fs::path vault = app / "vault.json";
};

TEST_F(JournalStore, MissingDirectoryListsEmptyAndTheFirstStoreCreatesIt) {
  auto listed = read_transaction_journal(vault, kAnyTransaction);
  ASSERT_TRUE(listed.ok()) << error_text(listed);
  EXPECT_TRUE(listed->empty());
  EXPECT_FALSE(fs::exists(transactions()));  // a listing never creates it

  const TransactionRecord record = sample_transaction();
  store(record);
  EXPECT_EQ(mode_of(transactions()), 0700u);
  EXPECT_EQ(mode_of(file_of(kId)), 0600u);
  // The file holds the serializer's text and nothing else, so tests may compare bytes or write
  // such a file by hand.
  EXPECT_EQ(read_text(file_of(kId)), serialize_transaction_record(record));
  // The temporary file is named after the record file plus .tmp; it must be gone once the store
  // returns.
  EXPECT_FALSE(fs::exists(file_of(kId).string() + ".tmp"));

  listed = read_transaction_journal(vault, kAnyTransaction);
  ASSERT_TRUE(listed.ok()) << error_text(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE(records_equal(listed->front(), record));
  EXPECT_FALSE(fs::exists(operations()));
}

TEST_F(JournalStore, MissingParentsAreCreatedPrivate) {
  vault = tmp / "a" / "b" / "vault.json";
  store(sample_transaction());
  EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a" / "b" / "vault.transactions"), 0700u);
}

TEST_F(JournalStore, StoringAgainReplacesTheFile) {
  TransactionRecord record = sample_transaction();
  store(record);
  // A second record stands by to show that replacing the first leaves its neighbour alone.
  store(sample_transaction(kOtherId));
  ::chmod(transactions().c_str(), 0755);
  // The directory was just opened to 0755 and the record now has an outcome, so both the restored
  // mode and the replaced content can be seen after the next store.
  record.outcome = TransactionOutcome{0, "12", std::nullopt};
  store(record);
  EXPECT_EQ(mode_of(transactions()), 0700u);  // restricted again on every store
  auto loaded = load_transaction_record_file(file_of(kId), kAnyTransaction);
  ASSERT_TRUE(loaded.ok()) << error_text(loaded);
  EXPECT_TRUE(records_equal(*loaded, record));
  auto listed = read_transaction_journal(vault, kAnyTransaction);
  ASSERT_TRUE(listed.ok());
  // Three stores, but two ids: the id names the file, so the repeated one adds no entry.
  EXPECT_EQ(listed->size(), 2u);
}

TEST_F(JournalStore, OperationRecordsGoToTheirOwnDirectory) {
  OperationRecord record = sample_operation();
  // A fractional number has to survive the trip through text and back.
  record.funding_receipt = Json{{"amount", 1.5}};
  ASSERT_TRUE(store_operation_record(vault, record, kAnyOperation).ok());
  auto listed = read_operation_journal(vault, kAnyOperation);
  ASSERT_TRUE(listed.ok()) << error_text(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE(records_equal(listed->front(), record));
  EXPECT_EQ(read_text(operations() / (kId + ".json")), serialize_operation_record(record));
  // The transaction directory was not created here, and a missing one counts as an empty journal.
  EXPECT_EQ(list_transactions(), "(ok)");
}

TEST_F(JournalStore, StaleTemporaryFilesAreDeleted) {
  store(sample_transaction());
  // Capital hex digits count as a temporary name, although a record id in capitals is refused by
  // the store. The leftover named after kId stands next to its finished record, which must survive
  // the cleanup.
  const std::string upper(64, 'A');
  for (const std::string& name : {kOtherId + ".json.tmp", upper + ".json.tmp", kId + ".json.tmp"}) {
    write_text(transactions() / name, "half written");
  }
  auto listed = read_transaction_journal(vault, kAnyTransaction);
  ASSERT_TRUE(listed.ok()) << error_text(listed);
  EXPECT_EQ(listed->size(), 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(transactions())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{kId + ".json"});

  // The operation journal cleans up the same way.
  fs::create_directory(operations());
  write_text(operations() / (upper + ".json.tmp"), "");
  EXPECT_EQ(list_operations(), "(ok)");
  // The cleanup takes the file and leaves the directory, even when that becomes empty.
  EXPECT_TRUE(fs::is_empty(operations()));
}

// Entries that make a listing fail, each alone beside one good record.
TEST_F(JournalStore, ForeignEntriesStopTheListing) {
  // The first three cases each miss the temporary-name pattern by one detail: 63 digits, 64
  // characters with a g among them, and an extra x in front of 64 digits. Such files are reported,
  // not deleted as leftovers.
  const std::string hex(64, '0');
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> place;
    const char* transactions;  // the error of a transaction listing
    // The two journals differ on names without the exact .json ending. The transaction listing
    // refuses notes.txt by its name, while the operation listing parses the content first and
    // passes on the parser's message. For names ending in .json.tmp both go by the name.
    const char* operations;    // the same entry in the operation journal
    bool link_kept = false;    // a link that must stay, with its target untouched
  };
  // Name and content are captured by value because the returned function runs long after these
  // parameters are gone.
  const auto text_file = [](std::string name, std::string content) {
    return [name, content](const fs::path& dir) { write_text(dir / name, content); };
  };
  const std::string tx_text = serialize_transaction_record(sample_transaction(kOtherId));
  const std::string op_text = serialize_operation_record(sample_operation(kOtherId));
  // Parser positions count from 1. In {} the missing field is noticed at the closing brace, column
  // 2; in the last case the second "version" key ends with its quote at column 22, before its
  // value is looked at.
  const Case cases[] = {
      {"a temporary name with fewer digits", text_file(hex.substr(1) + ".json.tmp", ""), kCorrupt, kOpCorrupt},
      {"a temporary name with another character", text_file(hex.substr(1) + "g.json.tmp", ""), kCorrupt, kOpCorrupt},
      {"a temporary name with a prefix", text_file("x" + hex + ".json.tmp", ""), kCorrupt, kOpCorrupt},
      {"a temporary directory", [&](const fs::path& dir) { fs::create_directory(dir / (hex + ".json.tmp")); },
       kStreamingCorrupt, kStreamingCorrupt},
      {"a text file", text_file("notes.txt", "hello"), kCorrupt, "expected value at line 1 column 1"},
      {"JSON in capitals", text_file(kOtherId + ".JSON", "{}"), kCorrupt, "missing field `version` at line 1 column 2"},
      {"a temporary suffix in capitals", text_file(kOtherId + ".json.TMP", "{}"), kCorrupt,
       "missing field `version` at line 1 column 2"},
      {"a name that is only an extension", text_file(".json", "{}"), kCorrupt, "missing field `version` at line 1 column 2"},
      {"a name that is not text", text_file("\xFF.json", "{}"), kCorrupt, kOpCorrupt},
      {"a record under another name",
       [&](const fs::path& dir) {
         // Each journal gets a valid record of its own kind, so the name, which does not match the
         // id inside, is the one thing wrong.
         write_text(dir / ("copy.json"), dir.filename() == "vault.transactions" ? tx_text : op_text);
       },
       kCorrupt, kOpCorrupt},
      {"a subdirectory", [](const fs::path& dir) { fs::create_directory(dir / "x.json"); }, kStreamingCorrupt,
       kStreamingCorrupt},
      {"a link to a record",
       [&](const fs::path& dir) {
         // The function runs once per journal, so the target's name is made from the directory's
         // to keep the two apart. It lies inside app and goes away with the next case. The target
         // is a good record under the right name, which leaves the link itself as the reason to
         // refuse.
         const fs::path elsewhere = dir.parent_path() / (dir.filename().string() + ".elsewhere");
         write_text(elsewhere, dir.filename() == "vault.transactions" ? tx_text : op_text);
         fs::create_symlink(elsewhere, dir / (kOtherId + ".json"));
       },
       kStreamingCorrupt, kStreamingCorrupt},
      // Nothing here is opened: an open that waited on a FIFO would hang every journal call.
      {"a FIFO", [&](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / (kOtherId + ".json")).c_str(), 0600), 0); },
       kStreamingCorrupt, kStreamingCorrupt},
      {"a socket", [&](const fs::path& dir) { ASSERT_TRUE(test_files::make_socket_file(dir / (kOtherId + ".json"))); },
       kStreamingCorrupt, kStreamingCorrupt},
      {"a FIFO under a temporary name",
       [&](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / (hex + ".json.tmp")).c_str(), 0600), 0); },
       kStreamingCorrupt, kStreamingCorrupt},
      {"a link under a temporary name",
       [&](const fs::path& dir) {
         const fs::path kept = dir.parent_path() / (dir.filename().string() + ".kept");
         write_text(kept, "not ours to delete");
         // 0644 differs from the 0600 given to record files, so a mode change made through the
         // link would show.
         ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
         fs::create_symlink(kept, dir / (hex + ".json.tmp"));
       },
       kStreamingCorrupt, kStreamingCorrupt, true},
      {"a record that does not read", text_file(kOtherId + ".json", R"({"version":1,"version":1})"),
       "duplicate field `version` at line 1 column 22", "duplicate field `version` at line 1 column 22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Links are removed as links here, so targets are not followed; then both journals get one
    // good record before the odd entry is placed.
    fs::remove_all(app);
    store(sample_transaction());
    ASSERT_TRUE(store_operation_record(vault, sample_operation(), kAnyOperation).ok());
    c.place(transactions());
    c.place(operations());
    EXPECT_EQ(list_transactions(), c.transactions);
    EXPECT_EQ(list_operations(), c.operations);
    // Neither the link nor its target is deleted, and the target is not changed through it.
    for (const fs::path& dir : {transactions(), operations()}) {
      // The flag belongs to the case, not to the directory, so the first round already ends the
      // loop when no link is expected.
      if (!c.link_kept) break;
      EXPECT_TRUE(fs::is_symlink(dir / (hex + ".json.tmp")));
      EXPECT_EQ(read_text(app / (dir.filename().string() + ".kept")), "not ours to delete");
      EXPECT_EQ(mode_of(app / (dir.filename().string() + ".kept")), 0644u);
    }
    // A store reads back its own file only.
    auto stored = store_transaction_record(vault, sample_transaction(), kAnyTransaction);
    // The listing has just failed on the foreign entry, yet saving a record must still work: a
    // stray file may not keep a new transaction from being recorded.
    EXPECT_TRUE(stored.ok()) << error_text(stored);
  }
}

TEST_F(JournalStore, JournalDirectoryMustBeAPlainDirectoryOfThisUser) {
  struct Case {
    const char* name;
    std::function<void()> place;
  };
  // The target lies outside app, so clearing app does not reach it and it needs its own removal in
  // each round.
  const fs::path target = tmp / "target";
  // Following the dangling link would report a missing directory, which reads as an empty journal,
  // so the entry has to be judged as a link. The link to itself would fail differently when
  // followed; both must end in the same refusal.
  const Case cases[] = {
      {"a link to a directory",
       [&] {
         fs::create_directory(target);
         fs::create_symlink(target, transactions());
       }},
      {"a dangling link", [&] { fs::create_symlink(tmp / "nothing", transactions()); }},
      {"a link to itself", [&] { fs::create_symlink(transactions(), transactions()); }},
      {"a plain file", [&] { write_text(transactions(), "{}"); }},
      {"a directory of another user",
       [&] {
         fs::create_directory(transactions());
         // The entry is a real directory, so ownership alone decides this case.
         ASSERT_EQ(::chown(transactions().c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app);
    fs::remove_all(target);
    fs::create_directory(app);
    c.place();
    EXPECT_EQ(list_transactions(), kStreamingCorrupt);
    auto stored = store_transaction_record(vault, sample_transaction(), kAnyTransaction);
    EXPECT_EQ(error_text(stored), kStreamingCorrupt);
    // Nothing was replaced or written through the link.
    EXPECT_FALSE(fs::exists(target / (kId + ".json")));
    // Creating the journal through the dangling link would have made this path appear.
    EXPECT_FALSE(fs::exists(tmp / "nothing"));
  }
}

// A journal directory whose attributes cannot be read is no empty journal.
TEST_F(JournalStore, UnreadableJournalDirectoryIsAnError) {
  // A path too long for the system: the vault's directory is still reachable, the journal's
  // name beside it is not.
  fs::path deep = tmp.path();
  while (deep.native().size() + 251 <= 4080) deep /= std::string(250, 'd');
  // Fills the path to exactly 4080 bytes. From a 20-byte start, sixteen steps of 251 give 4036; a
  // slash and 43 letters make up the rest. Then vault.json ends at 4091, within Linux's limit of
  // 4095, while vault.operations ends at 4097 and vault.transactions at 4099, both beyond it.
  if (deep.native().size() + 1 < 4080) deep /= std::string(4080 - deep.native().size() - 1, 'e');
  ASSERT_EQ(fs::create_directories(deep), true);
  vault = deep / "vault.json";
  // Proves the setup first. A plain "does not exist" here would count as an empty journal and the
  // checks below would test something else.
  const auto journal = posix::lstat_path(deep / "vault.transactions");
  ASSERT_FALSE(journal.ok());
  ASSERT_EQ(journal.error(), ENAMETOOLONG);
  EXPECT_EQ(error_text(read_transaction_journal(vault, kAnyTransaction)), kStreamingIo);
  EXPECT_EQ(error_text(read_operation_journal(vault, kAnyOperation)), kStreamingIo);
  EXPECT_EQ(error_text(store_transaction_record(vault, sample_transaction(), kAnyTransaction)), kStreamingIo);
}

// As an unprivileged user, for whom modes count: a journal that is a link to a directory the
// user cannot reach cannot be looked at through the link, and still must not read as empty.
TEST_F(JournalStore, UnreachableJournalAsAnotherUser) {
  const fs::path shut = tmp / "shut";
  fs::create_directories(shut / "journal");
  fs::create_directories(app);
  ASSERT_EQ(::chmod(shut.c_str(), 0700), 0);  // root's own, closed to everyone else
  fs::create_symlink(shut / "journal", transactions());
  fs::create_directories(operations());
  write_text(operations() / (kId + ".json"), serialize_operation_record(sample_operation()));
  // Directory and record both lose all permission bits, so the listing has to restore the
  // directory before it can see the record, and then the record before it can read it.
  ASSERT_EQ(::chmod(operations().c_str(), 0), 0);
  ASSERT_EQ(::chmod((operations() / (kId + ".json")).c_str(), 0), 0);
  ASSERT_TRUE(test_files::chown_tree(app, test_files::kUnprivilegedUid));
  // This hands over tmp alone, not what is in it: the user can pass through to app, while shut
  // stays with root.
  ASSERT_EQ(::lchown(tmp.path().c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid), 0);

  // The checks run in order as the other user, and the name of the first one that fails comes
  // back, or an empty string. Order counts: the last check sees the mode that the listing just
  // before it has repaired.
  const std::string failed = test_files::first_failure_as(
      test_files::kUnprivilegedUid,
      {
          {"the link's target cannot be reached",
           [&] {
             // Confirms that modes bind this user. Root would get through the link and the
             // refusals below would show nothing about access.
             auto st = posix::stat_path(transactions());
             return !st && st.error() == EACCES;
           }},
          {"the listing is corrupt, not empty", [&] { return list_transactions() == kStreamingCorrupt; }},
          {"the store refuses as well",
           [&] {
             return error_text(store_transaction_record(vault, sample_transaction(), kAnyTransaction)) ==
                    kStreamingCorrupt;
           }},
          // An own journal whose mode shuts even its owner out is opened again, not skipped.
          {"an own journal closed by its mode lists its record",
           [&] {
             // An owner may change the mode of a directory that is closed even to them, which is
             // what makes this recovery possible.
             auto listed = read_operation_journal(vault, kAnyOperation);
             return listed.ok() && listed->size() == 1;
           }},
          {"and is private again", [&] { return mode_of(operations()) == 0700u; }},
      });
  EXPECT_EQ(failed, "");
}

TEST_F(JournalStore, RecordFilesAreCheckedAndMadePrivate) {
  store(sample_transaction());
  ::chmod(file_of(kId).c_str(), 0644);
  // A mode that is too open on the user's own file is put right and the record accepted; a foreign
  // owner, tested next, is refused.
  EXPECT_EQ(list_transactions(), "(ok)");
  EXPECT_EQ(mode_of(file_of(kId)), 0600u);

  ASSERT_EQ(::chown(file_of(kId).c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid), 0);
  EXPECT_EQ(list_transactions(), kStreamingCorrupt);
  EXPECT_EQ(error_text(load_transaction_record_file(file_of(kId), kAnyTransaction)), kStreamingCorrupt);

  // A missing file is an error when loaded by path, unlike a missing directory, which lists as
  // empty.
  EXPECT_EQ(error_text(load_transaction_record_file(transactions() / "missing.json", kAnyTransaction)), kStreamingIo);
}

TEST_F(JournalStore, LoadChecksTheNameAndPassesTheVerifierOn) {
  store(sample_transaction());
  const fs::path renamed = transactions() / (kOtherId + ".json");
  fs::rename(file_of(kId), renamed);
  EXPECT_EQ(error_text(load_transaction_record_file(renamed, kAnyTransaction)), kCorrupt);
  // The proper name is put back so that the verifier below is the one thing left to refuse the
  // record.
  fs::rename(renamed, file_of(kId));

  // The file checks in these tests do not answer SlotTaken, so seeing it shows that the verifier's
  // own error came through unchanged.
  const TransactionVerifier refuse = [](const TransactionRecord&) -> Status<JournalError> {
    return Err{JournalError(JournalError::Kind::SlotTaken)};
  };
  auto refused = read_transaction_journal(vault, refuse);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), JournalError(JournalError::Kind::SlotTaken));
}

// A record file of exactly the limit is read; one byte more is refused before it is parsed.
TEST_F(JournalStore, RecordFileSizeLimit) {
  const std::string compact = serialize_transaction_record(sample_transaction());
  // JSON allows white space after the closing brace, so the record stays the same at any size.
  const auto padded_by_space = [&](std::size_t size) { return compact + std::string(size - compact.size(), ' '); };
  // Puts a pad member in front and drops the record's own opening brace with substr(1). The head
  // is 8 bytes and the rest one byte longer than compact, so size minus compact.size() minus 9
  // letters give exactly the size asked for. The reader has to accept the unknown member.
  const auto padded_by_member = [&](std::size_t size) {
    const std::string head = R"({"pad":")";
    const std::string rest = "\"," + compact.substr(1);
    return head + std::string(size - head.size() - rest.size(), 'x') + rest;
  };
  for (const auto& pad : {std::function<std::string(std::size_t)>(padded_by_space),
                          std::function<std::string(std::size_t)>(padded_by_member)}) {
    fs::remove_all(transactions());
    fs::create_directories(transactions());
    // Written by hand, since the padded text is not what the serializer produces.
    write_text(file_of(kId), pad(kRecordFileLimit));
    ASSERT_EQ(fs::file_size(file_of(kId)), 1'048'576u);
    auto listed = read_transaction_journal(vault, kAnyTransaction);
    ASSERT_TRUE(listed.ok()) << error_text(listed);
    EXPECT_TRUE(records_equal(listed->front(), sample_transaction()));

    write_text(file_of(kId), pad(kRecordFileLimit + 1));
    ASSERT_EQ(fs::file_size(file_of(kId)), 1'048'577u);
    EXPECT_EQ(list_transactions(), kCorrupt);
  }
  // Not parsed: bytes that are no JSON at all give the same refusal, not the reader's.
  write_text(file_of(kId), std::string(kRecordFileLimit + 1, '!'));
  EXPECT_EQ(list_transactions(), kCorrupt);
  write_text(file_of(kId), std::string(kRecordFileLimit, '!'));
  // The counterpart at exactly the limit: the same bytes now reach the parser, whose message
  // replaces the size refusal.
  EXPECT_EQ(list_transactions(), "expected value at line 1 column 1");

  // The store writes nothing larger.
  TransactionRecord large = sample_transaction(kOtherId);
  // The string alone fills the limit, so its quotes and the other members push the record past it.
  large.request = std::string(kRecordFileLimit, 'r');
  EXPECT_EQ(error_text(store_transaction_record(vault, large, kAnyTransaction)), kCorrupt);
  EXPECT_FALSE(fs::exists(file_of(kOtherId)));
  EXPECT_FALSE(fs::exists(file_of(kOtherId).string() + ".tmp"));
}

TEST_F(JournalStore, StoreVerifiesFirstAndTouchesNothingWhenRefused) {
  const TransactionVerifier refuse = [](const TransactionRecord&) -> Status<JournalError> {
    return Err{JournalError(JournalError::Kind::Corrupt)};
  };
  EXPECT_EQ(error_text(store_transaction_record(vault, sample_transaction(), refuse)), kCorrupt);
  // Not even the vault's directory is made: the verifier comes before the first change on disk.
  EXPECT_FALSE(fs::exists(app));

  // An id that is no file name is refused before anything is written.
  TransactionRecord odd = sample_transaction("../" + std::string(61, 'a'));
  EXPECT_EQ(error_text(store_transaction_record(vault, odd, kAnyTransaction)), kCorrupt);
  odd.id = std::string(64, 'A');
  EXPECT_EQ(error_text(store_transaction_record(vault, odd, kAnyTransaction)), kCorrupt);
  // The directory exists by now, as is_empty would throw otherwise: the id is checked after the
  // directory is made, but before a file is.
  EXPECT_TRUE(fs::is_empty(transactions()));
}

TEST_F(JournalStore, ReadBackMustGiveTheSameRecord) {
  // A text that does not read back: the reader's error is passed on.
  TransactionRecord record = sample_transaction();
  // A lone first byte of a two-byte UTF-8 character. It is written as it stands, and the reader
  // then meets the closing quote where the second byte should be.
  record.request = Json("\xC3");
  auto stored = store_transaction_record(vault, record, kAnyTransaction);
  const std::string written = read_text(file_of(kId));
  // The index counts from 0 and the reported position from 1. With the byte at index 40 the quote
  // is at 41 and the error names position 42.
  const std::size_t closing_quote = written.find("\xC3") + 1;
  EXPECT_EQ(error_text(stored), "invalid unicode code point" + json_position_text(written, closing_quote + 1));

  // A verifier that refuses the record read back (as a changed file would be).
  int calls = 0;
  // The store calls the verifier twice, on the record it is given and on the one it reads back.
  // Refusing the second call imitates a file that changed in between.
  const TransactionVerifier second_refuses = [&calls](const TransactionRecord&) -> Status<JournalError> {
    if (++calls == 2) return Err{JournalError(JournalError::Kind::Corrupt)};
    return ok_status;
  };
  record = sample_transaction(kOtherId);
  EXPECT_EQ(error_text(store_transaction_record(vault, record, second_refuses)), kCorrupt);
  EXPECT_EQ(calls, 2);
  // The new file stays in place after this failure, so an error from a store does not mean that
  // nothing was written.
  EXPECT_EQ(read_text(file_of(kOtherId)), serialize_transaction_record(record));
}

// Whatever stands at a record's own path and is not a plain file is refused as the load refuses
// it, links not followed; nothing is written through it or in its place, and the store does not wait.
TEST_F(JournalStore, RecordPathMustBeAPlainFile) {
  const fs::path elsewhere = tmp / "elsewhere.json";
  const fs::path nothing = tmp / "nothing";
  struct Case {
    const char* name;
    std::function<void(const fs::path& path)> place;
  };
  const Case cases[] = {
      {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
      {"a link to a record",
       [&](const fs::path& path) {
         write_text(elsewhere, serialize_transaction_record(sample_transaction()));
         fs::create_symlink(elsewhere, path);
       }},
      {"a dangling link", [&](const fs::path& path) { fs::create_symlink(nothing, path); }},
      {"a link to itself", [](const fs::path& path) { fs::create_symlink(path, path); }},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a socket", [](const fs::path& path) { ASSERT_TRUE(test_files::make_socket_file(path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The link targets lie outside app and need their own removal.
    for (const fs::path& p : {app, elsewhere, nothing}) fs::remove_all(p);
    fs::create_directories(transactions());
    c.place(file_of(kId));
    // Taken without following links, to show later that the entry was not replaced by a regular
    // file.
    const auto before = fs::symlink_status(file_of(kId)).type();
    TransactionRecord record = sample_transaction();
    // Sets the sequence on the record to be stored, so that writing it through the link would show
    // in the target's text below.
    record.sequence = "8";
    EXPECT_EQ(error_text(store_transaction_record(vault, record, kAnyTransaction)), kStreamingCorrupt);
    EXPECT_EQ(fs::symlink_status(file_of(kId)).type(), before);
    // Looks at the path itself, so even a link created there would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(nothing)));
    EXPECT_FALSE(fs::exists(file_of(kId).string() + ".tmp"));
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(read_text(elsewhere), serialize_transaction_record(sample_transaction()));
    }
  }
}

// No JSON number is NaN or infinite: such a value would be written as null, signed that way and
// read back as another record. It is refused before anything is written, wherever it sits.
TEST_F(JournalStore, NonFiniteNumbersAreRefusedBeforeWriting) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // The last value hides the NaN in an object within an array within an object, so looking at the
  // top level is not enough.
  const Json values[] = {Json(nan), Json(inf), Json(-inf), Json{{"x", Json::array({1, Json{{"y", nan}}})}}};
  for (const Json& value : values) {
    SCOPED_TRACE(value.dump());
    fs::remove_all(app);
    TransactionRecord tx = sample_transaction();
    tx.request = value;
    EXPECT_EQ(error_text(store_transaction_record(vault, tx, kAnyTransaction)), kCorrupt);
    // Unlike a bad id, such a number is refused before the journal directory is made.
    EXPECT_FALSE(fs::exists(transactions()));

    // Five fields take the value in turn, one per fresh record, so a check that skipped one of
    // them would be caught.
    const std::function<void(OperationRecord&)> places[] = {
        [&](OperationRecord& r) { r.intent = value; },
        [&](OperationRecord& r) { r.admission_request = value; },
        [&](OperationRecord& r) { r.admission_response = value; },
        [&](OperationRecord& r) { r.terminal_receipt = value; },
        [&](OperationRecord& r) { r.funding_receipt = value; },
    };
    for (const auto& place : places) {
      OperationRecord op = sample_operation();
      place(op);
      EXPECT_EQ(error_text(store_operation_record(vault, op, kAnyOperation)), kOpCorrupt);
      EXPECT_FALSE(fs::exists(operations()));
    }
  }
  // A record stored before keeps its file; finite floats are stored as ever.
  store(sample_transaction());
  // Same id as the stored record, so an early write would have replaced the good file.
  TransactionRecord tx = sample_transaction();
  tx.request = Json{{"x", nan}};
  EXPECT_EQ(error_text(store_transaction_record(vault, tx, kAnyTransaction)), kCorrupt);
  EXPECT_EQ(read_text(file_of(kId)), serialize_transaction_record(sample_transaction()));
  // The store also reads its file back, so success here covers the way to text and back for a
  // fraction, a very large number and negative zero.
  tx.request = Json{{"x", 1.5}, {"y", -1e300}, {"z", -0.0}};
  store(tx);
}

TEST_F(JournalStore, SecureWriteFailuresAreVaultIoErrors) {
  // A directory in the temporary file's place cannot be cleared away.
  fs::create_directories(file_of(kId).string() + ".tmp");
  auto stored = store_transaction_record(vault, sample_transaction(), kAnyTransaction);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind(), JournalError::Kind::VaultIo);
  EXPECT_EQ(journal_error_message(stored.error()), "vault io error");
  EXPECT_FALSE(fs::exists(file_of(kId)));
}

TEST(JournalErrorTexts, EveryVariant) {
  using K = JournalError::Kind;
  // A bare kind, a streaming error and a vault error all convert to JournalError and keep their
  // own texts. about_operation changes the wording from transaction to operation, io_errno gives
  // the system's text for the number, and json hands the parser's message on as it is.
  const struct {
    JournalError error;
    const char* text;
  } cases[] = {
      {K::Corrupt, "transaction recovery record is corrupt or unauthenticated"},
      {K::ReconciliationRequired,
       "another signed transaction requires reconciliation before a new transaction on this account and chain"},
      {K::SlotTaken, "a different signed transaction already owns this account sequence or nonce"},
      {K::NotFound, "transaction recovery record was not found for this account"},
      {JournalError(K::Corrupt).about_operation(), "operation recovery record is corrupt or unauthenticated"},
      {JournalError(K::NotFound).about_operation(), "operation recovery record was not found for this account"},
      {K::OutcomeConflict, "transaction outcome conflicts with retained chain evidence"},
      {StreamingRecoveryError(StreamingRecoveryError::Kind::LegacyVault),
       "streaming recovery is unavailable for this legacy vault until it is re-sealed"},
      {VaultError(VaultError::Kind::KeyDerivation), "key derivation failed"},
      {JournalError::vault_io(VaultFileError::Io), "vault io error"},
      {JournalError::vault_io(VaultFileError::NoVault), "no vault on this device"},
      {JournalError::io_errno(EACCES), "Permission denied"},
      {JournalError::json("trailing comma at line 1 column 4"), "trailing comma at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(journal_error_message(c.error), c.text);
}

}  // namespace
}  // namespace velk::journal
