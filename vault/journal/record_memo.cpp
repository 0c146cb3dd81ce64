/*
 * Keeps what verified record files gave and hands it out again while a fresh stat still matches. A
 * listing fetches its directory's number once, turns each name into a compact key and asks for the
 * entry; on null the caller reads the file itself and offers the verified result back. One
 * template pair, find and put, serves all three tables. A single mutex guards the tables and the
 * directory numbers, and records leave as shared pointers to const, so they outlive their entry.
 */
#include "vault/journal/record_memo.hpp"

#include <cstring>
#include <utility>

namespace velk::journal {
namespace {

// One count makes times comparable across a second's border: 5 s and 200 ns give 5'000'000'200.
long long nanoseconds_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

// The extensions of the files the memo keeps, numbered from 1 in the key.
constexpr std::string_view kKeptExtensions[] = {"json", "bin", "settled", "reverted", "closed"};
constexpr std::size_t kNameDigits = 64;

// The value of each lower-case hex digit; 0xff for every other byte.
constexpr std::array<std::uint8_t, 256> kLowerHexValues = [] {
  // '7' maps to 7 and 'c' to 12, while 'C' stays 0xff; an upper-case name therefore cannot share a
  // key with its lower-case twin.
  std::array<std::uint8_t, 256> values{};
  values.fill(0xff);
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}();

}  // namespace

// The braces fill the members by position, so this list must follow their order in the struct.
// Outcome and abandonment shrink to flags; their details remain in the bytes.
CheckedTransaction CheckedTransaction::of(const TransactionRecord& record, std::string bytes) {
  return CheckedTransaction{std::move(bytes), record.native_signer, record.chain_id,     record.sequence,
                            record.kind,      record.outcome.has_value(), record.abandoned_at_ms.has_value()};
}

// Parses anew on each call, so a caller that needs the record more than once should hold on to it.
Result<TransactionRecord> CheckedTransaction::record() const { return parse_transaction_record(bytes); }

std::optional<RecordMemoKey> RecordMemoDirectory::key(std::string_view name) const {
  // Room for the digits, the dot and at least one character of extension; this also keeps every
  // index into the name below within bounds.
  if (name.size() < kNameDigits + 2 || name[kNameDigits] != '.') return std::nullopt;
  RecordMemoKey key;
  key.directory = number_;
  const std::string_view extension = name.substr(kNameDigits + 1);
  // Positions are stored plus one, "settled" as 3, which leaves 0 to mean that no extension
  // matched.
  for (std::size_t i = 0; i < std::size(kKeptExtensions); ++i) {
    if (kKeptExtensions[i] == extension) key.extension = static_cast<std::uint8_t>(i + 1);
  }
  if (key.extension == 0) return std::nullopt;
  std::uint8_t seen = 0;  // any byte that is no lower-case hex digit sets the high bits
  for (std::size_t i = 0; i < key.digits.size(); ++i) {
    const std::uint8_t high = kLowerHexValues[static_cast<unsigned char>(name[2 * i])];
    const std::uint8_t low = kLowerHexValues[static_cast<unsigned char>(name[2 * i + 1])];
    // "3f" gives 3 and 15, hence the byte 0x3f, and seen stays at most 0x0f. "3F" brings in 0xff,
    // so the one test after the loop refuses the name.
    seen |= high | low;
    key.digits[i] = static_cast<std::uint8_t>(high << 4 | (low & 0x0f));
  }
  if (seen > 0x0f) return std::nullopt;
  return key;
}

std::size_t RecordMemo::KeyHash::operator()(const RecordMemoKey& key) const {
  // The names are digests: their first bytes spread well enough, mixed with the rest of the key.
  std::uint64_t head = 0;
  // Copied because the digits need not be aligned for a 64-bit read. Directory 2 with extension 3
  // mixes in as 0x203. A collision costs only time, since equality compares the whole key.
  std::memcpy(&head, key.digits.data(), sizeof head);
  return static_cast<std::size_t>(head ^ (static_cast<std::uint64_t>(key.directory) << 8 | key.extension) *
                                             0x9e3779b97f4a7c15ULL);
}

timespec record_read_started() {
  // Should the clock call fail, the time stays zero and put finds every present-day file too
  // recent to remember.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

RecordMemoDirectory RecordMemo::directory(const std::filesystem::path& dir) const {
  std::lock_guard lock(mu_);
  // Nothing is ever erased here, so the current size is an unused number; for a known path it is
  // discarded. Paths are compared as spelled: two spellings of one directory get separate numbers
  // and separate entries.
  const auto [it, added] =
      directories_.try_emplace(dir.native(), static_cast<std::uint32_t>(directories_.size()));
  return RecordMemoDirectory(it->second);
}

RecordMemo::Identity RecordMemo::identity_of(const struct stat& st) {
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, st.st_mtim, st.st_ctim};
}

// The access time takes no part, so merely reading a file does not make it look changed.
bool RecordMemo::same(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mode == b.mode && a.owner == b.owner &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

template <class R>
std::shared_ptr<const R> RecordMemo::find(Table<R>& table, const std::optional<RecordMemoKey>& key,
                                          const struct stat& now) const {
  // Because `now` comes from lstat, a symbolic link fails the regular-file test even when its
  // target was remembered.
  if (!key || !S_ISREG(now.st_mode)) return nullptr;
  const Identity identity = identity_of(now);
  std::lock_guard lock(mu_);
  const auto it = table.find(*key);
  if (it == table.end()) return nullptr;
  if (!same(it->second.identity, identity)) {
    // The file changed since: what was remembered of it is never served again.
    table.erase(it);
    return nullptr;
  }
  // The pointer is copied under the lock, so another thread may drop or replace the entry while
  // the caller still uses the record.
  return it->second.record;
}

template <class R>
void RecordMemo::put(Table<R>& table, const std::optional<RecordMemoKey>& key, const struct stat& opened,
                     timespec started, std::shared_ptr<const R> record) {
  if (!key || !S_ISREG(opened.st_mode)) return;
  // A change within the last moments could share its time stamps with the next one.
  const long long limit = nanoseconds_of(started) - kSettledAgeNanoseconds;
  // With a read begun at 100 s the limit is 99 s: a stamp of 98.9 s passes, while 99.5 s or one in
  // the future is refused.
  if (nanoseconds_of(opened.st_ctim) > limit || nanoseconds_of(opened.st_mtim) > limit) return;
  std::lock_guard lock(mu_);
  // Looked up before the size is tested, so that a full table can still renew an entry it already
  // has.
  const auto it = table.find(*key);
  if (it != table.end()) {
    it->second = Entry<R>{identity_of(opened), std::move(record)};
    return;
  }
  // Full: the files it holds stay served, a new one is read in full on every call.
  if (table.size() >= limit_) return;
  table.emplace(*key, Entry<R>{identity_of(opened), std::move(record)});
}

std::shared_ptr<const CheckedTransaction> RecordMemo::transaction(const std::optional<RecordMemoKey>& key,
                                                                  const struct stat& now) const {
  return find(transactions_, key, now);
}

std::shared_ptr<const OperationRecord> RecordMemo::operation(const std::optional<RecordMemoKey>& key,
                                                             const struct stat& now) const {
  return find(operations_, key, now);
}

std::shared_ptr<const RememberedSwap> RecordMemo::swap(const std::optional<RecordMemoKey>& key,
                                                       const struct stat& now) const {
  return find(swaps_, key, now);
}

// The type of the record pointer selects the table, and each table is measured against the limit
// separately.
void RecordMemo::remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const CheckedTransaction> record) {
  put(transactions_, key, opened, started, std::move(record));
}

void RecordMemo::remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const OperationRecord> record) {
  put(operations_, key, opened, started, std::move(record));
}

void RecordMemo::remember(const std::optional<RecordMemoKey>& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const RememberedSwap> record) {
  put(swaps_, key, opened, started, std::move(record));
}

}  // namespace velk::journal
