#pragma once
// What this process has verified of the journals' record files, so that a payment's checks, the
// lists and the queries do not verify years of history again on every call: for each record file
// (by its directory and its name) the identity the file had on the descriptor its bytes were read
// from, and what those bytes gave after every check of a load.
//
// A remembered file is handed out only while the file at its path, looked at again without
// following links, still shows that identity: device, inode, size, mode, owner, modification and
// status-change time to the nanosecond. Every write(2), rename over, truncation, chmod, chown or
// utimensat sets the status-change time, which no user can set back; a file whose status-change
// time is not at least kSettledAgeNanoseconds older than the moment its read began is never
// remembered, so two changes within one tick of the file system's clock cannot pass for one.
// The one change that can leave the identity as it was is a store through a shared writable
// mapping (mmap with MAP_SHARED) of the file: the kernel stamps the times only when a page is made
// writable, which on tmpfs never happens again after the first store and on ext4 only at the first
// store after the page was last written back. Bytes changed that way after the file was
// remembered are not seen: the memo keeps serving what it verified from the earlier bytes, never
// anything read from the changed ones, until a change that sets the times or the end of the
// process; a full read would verify the changed bytes and might refuse them. Comparing a digest of
// the bytes instead would mean reading every file on every call, which is what the memo saves.
// Anything else (no entry, another identity, a link, a failure to look) is read and verified in
// full, exactly as without a memo.
//
// Of a transaction record the memo keeps the checked bytes, which give the record again when it is
// parsed, and the few fields the journal's rules read of every record; of an operation record the
// record; of a swap what a payment's checks ask, and of a terminal swap its checked bytes too.
//
// One memo lives in the services the wallet builds at start-up and is shared by every command;
// it is safe to use from several threads. It holds at most its limit of entries of each kind
// (transaction records, operation records, swaps; kMemoLimit in the wallet). A full memo takes no
// new file: those are read in full on every call while the ones it holds stay served. An entry
// whose file is seen changed is dropped, and a changed file takes its old entry's place.
//
//   RecordMemo memo;
//   auto records = read_transaction_journal_shared(vault_path, verify_transaction_record, &memo);

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vault/journal/records.hpp"

namespace velk::journal {

inline constexpr std::size_t kMemoLimit = 50'000;
// How much older than the moment its read began a file's last change must be for it to be
// remembered: far above the tick of any file system's clock.
inline constexpr long long kSettledAgeNanoseconds = 1'000'000'000;

// The moment a read begins, on the clock the file system stamps files with.
timespec record_read_started();

// A verified transaction record file as the journal's rules read it: the fields they look at in
// every record, and the checked bytes, which parse to the whole record again.
struct CheckedTransaction {
  std::string bytes;
  std::string native_signer;
  std::string chain_id;
  std::string sequence;
  TransactionKind kind = TransactionKind::Cosmos;
  bool has_outcome = false;
  bool abandoned = false;

  // The fields of `record`, verified from `bytes`.
  static CheckedTransaction of(const TransactionRecord& record, std::string bytes);
  // The whole record the bytes hold; they were parsed and verified before, so this only fails on
  // a fault of this process.
  Result<TransactionRecord> record() const;
};

// What the checks of a payment need of a verified swap state file: its binding's owner, chain and
// nonce, and its status; of a terminal file also its checked bytes, which parse to the list's item.
struct RememberedSwap {
  std::string owner;
  std::string chain_id;
  std::string nonce;
  std::string status;
  std::string bytes;  // empty for a live swap's file
};

// Where the memo files one file: its directory's number in the memo, and its name, which the memo
// keeps only in the form every remembered file has (64 lower-case hex digits, a dot and one of the
// journals' extensions) as the 32 bytes the digits spell and the extension's number.
struct RecordMemoKey {
  std::uint32_t directory = 0;
  std::uint8_t extension = 0;
  std::array<std::uint8_t, 32> digits{};
  bool operator==(const RecordMemoKey&) const = default;
};

class RecordMemo;

// The memo's view of one directory, found once per listing: the key of a file by its name alone.
class RecordMemoDirectory {
 public:
  // The key of the file `name`; none for a name the memo never keeps (the file is read in full).
  std::optional<RecordMemoKey> key(std::string_view name) const;

 private:
  friend class RecordMemo;
  explicit RecordMemoDirectory(std::uint32_t number) : number_(number) {}
  std::uint32_t number_;
};

class RecordMemo {
 public:
  // `limit`: how many entries of each kind it holds at most.
  explicit RecordMemo(std::size_t limit = kMemoLimit) : limit_(limit) {}

  // The directory `dir` as the memo knows it (its number given at the first call).
  RecordMemoDirectory directory(const std::filesystem::path& dir) const;

  // What was remembered of the file `key` names when `now` (its lstat, links not followed) shows
  // the identity it was remembered with; null otherwise.
  std::shared_ptr<const CheckedTransaction> transaction(const std::optional<RecordMemoKey>& key,
                                                        const struct stat& now) const;
  std::shared_ptr<const OperationRecord> operation(const std::optional<RecordMemoKey>& key,
                                                   const struct stat& now) const;
  std::shared_ptr<const RememberedSwap> swap(const std::optional<RecordMemoKey>& key, const struct stat& now) const;

  // Remembers what was verified from the bytes read on a descriptor whose attributes were
  // `opened`, a read begun at `started`; a file changed too recently, a name the memo keeps no key
  // of, and a new file while the memo holds its limit are not remembered.
  void remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                std::shared_ptr<const CheckedTransaction> record);
  void remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                std::shared_ptr<const OperationRecord> record);
  void remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                std::shared_ptr<const RememberedSwap> record);

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    mode_t mode;
    uid_t owner;
    timespec modified;
    timespec changed;
  };
  template <class R>
  struct Entry {
    Identity identity;
    std::shared_ptr<const R> record;
  };
  struct KeyHash {
    std::size_t operator()(const RecordMemoKey& key) const;
  };
  template <class R>
  using Table = std::unordered_map<RecordMemoKey, Entry<R>, KeyHash>;

  static Identity identity_of(const struct stat& st);
  static bool same(const Identity& a, const Identity& b);
  template <class R>
  std::shared_ptr<const R> find(Table<R>& table, const std::optional<RecordMemoKey>& key,
                                const struct stat& now) const;
  template <class R>
  void put(Table<R>& table, const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
           std::shared_ptr<const R> record);

  const std::size_t limit_;
  mutable std::mutex mu_;
  mutable std::map<std::string, std::uint32_t, std::less<>> directories_;
  mutable Table<CheckedTransaction> transactions_;
  mutable Table<OperationRecord> operations_;
  mutable Table<RememberedSwap> swaps_;
};

}  // namespace velk::journal
