#pragma once
// What this process has verified of the journals' record files, so that a payment's checks, the
// lists and the queries do not verify years of history again on every call: for each record file
// (by its path) the identity the file had on the descriptor its bytes were read from, and the
// record those bytes gave after every check of a load.
//
// A remembered record is handed out only while the file at its path, looked at again without
// following links, still shows that identity: device, inode, size, mode, owner, modification and
// status-change time to the nanosecond. Every write(2), rename over, truncation, chmod, chown or
// utimensat sets the status-change time, which no user can set back; a file whose status-change
// time is not at least kSettledAgeNanoseconds older than the moment its read began is never
// remembered, so two changes within one tick of the file system's clock cannot pass for one.
// The one change that can leave the identity as it was is a store through a shared writable
// mapping (mmap with MAP_SHARED) of the file: the kernel stamps the times only when a page is made
// writable, which on tmpfs never happens again after the first store and on ext4 only at the first
// store after the page was last written back. Bytes changed that way after the record was
// remembered are not seen: the memo keeps serving the record it verified from the earlier bytes,
// never anything read from the changed ones, until a change that sets the times or the end of the
// process; a full read would verify the changed bytes and might refuse them. Comparing a digest of
// the bytes instead would mean reading every file on every call, which is what the memo saves.
// Anything else (no entry, another identity, a link, a failure to look) is read and verified in
// full, exactly as without a memo.
//
// One memo lives in the services the wallet builds at start-up and is shared by every command;
// it is safe to use from several threads. It holds at most kMemoLimit records of each kind
// (transaction records, operation records, swaps) and starts over when full; of a swap it keeps
// only what a payment's checks ask.
//
//   RecordMemo memo;
//   auto records = read_transaction_journal_shared(vault_path, verify_transaction_record, &memo);

#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vault/journal/records.hpp"

namespace velk::swap_journal {
struct EvmVaultSwapRecord;
}

namespace velk::journal {

inline constexpr std::size_t kMemoLimit = 50'000;
// How much older than the moment its read began a file's last change must be for it to be
// remembered: far above the tick of any file system's clock.
inline constexpr long long kSettledAgeNanoseconds = 1'000'000'000;

// The moment a read begins, on the clock the file system stamps files with.
timespec record_read_started();

// What the checks of a payment need of a verified swap state file: its binding's owner, chain and
// nonce, and its status; of a terminal file also the whole record (several kilobytes), which is
// the list's item.
struct RememberedSwap {
  std::string owner;
  std::string chain_id;
  std::string nonce;
  std::string status;
  std::shared_ptr<const swap_journal::EvmVaultSwapRecord> record;  // none for a live swap's file
};

// The memo's key of the file `name` in the directory `dir`: the path's text.
std::string record_memo_key(const std::filesystem::path& dir, std::string_view name);

// The memo keys of one directory's files, one after another in a buffer a listing reuses, so that
// looking up thousands of files allocates nothing per file.
class RecordMemoKeys {
 public:
  explicit RecordMemoKeys(const std::filesystem::path& dir);
  // record_memo_key(dir, name); valid until the next call.
  const std::string& of(std::string_view name);

 private:
  std::string key_;
  std::size_t prefix_;
};

class RecordMemo {
 public:
  // The verified record of the file `key` names (record_memo_key) when `now` (its lstat, links not
  // followed) shows the identity it was remembered with; null otherwise.
  std::shared_ptr<const TransactionRecord> transaction(const std::string& key, const struct stat& now) const;
  std::shared_ptr<const OperationRecord> operation(const std::string& key, const struct stat& now) const;
  std::shared_ptr<const RememberedSwap> swap(const std::string& key, const struct stat& now) const;

  // Remembers `record`, verified from the bytes read on a descriptor whose attributes were
  // `opened`, a read begun at `started`; a file changed too recently is not remembered.
  void remember(const std::string& key, const struct stat& opened, timespec started,
                std::shared_ptr<const TransactionRecord> record);
  void remember(const std::string& key, const struct stat& opened, timespec started,
                std::shared_ptr<const OperationRecord> record);
  void remember(const std::string& key, const struct stat& opened, timespec started,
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
  template <class R>
  using Table = std::unordered_map<std::string, Entry<R>>;

  static Identity identity_of(const struct stat& st);
  static bool same(const Identity& a, const Identity& b);
  template <class R>
  std::shared_ptr<const R> find(const Table<R>& table, const std::string& key, const struct stat& now) const;
  template <class R>
  void put(Table<R>& table, const std::string& key, const struct stat& opened, timespec started,
           std::shared_ptr<const R> record);

  mutable std::mutex mu_;
  Table<TransactionRecord> transactions_;
  Table<OperationRecord> operations_;
  Table<RememberedSwap> swaps_;
};

}  // namespace velk::journal
