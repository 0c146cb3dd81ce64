#include "vault/journal/record_memo.hpp"

#include <utility>

namespace velk::journal {
namespace {

long long nanoseconds_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

std::string record_memo_key(const std::filesystem::path& dir, std::string_view name) {
  std::string key;
  key.reserve(dir.native().size() + 1 + name.size());
  key += dir.native();
  key += '/';
  key += name;
  return key;
}

RecordMemoKeys::RecordMemoKeys(const std::filesystem::path& dir) : key_(record_memo_key(dir, "")), prefix_(key_.size()) {}

const std::string& RecordMemoKeys::of(std::string_view name) {
  key_.resize(prefix_);
  key_ += name;
  return key_;
}

timespec record_read_started() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

RecordMemo::Identity RecordMemo::identity_of(const struct stat& st) {
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_uid, st.st_mtim, st.st_ctim};
}

bool RecordMemo::same(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mode == b.mode && a.owner == b.owner &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

template <class R>
std::shared_ptr<const R> RecordMemo::find(const Table<R>& table, const std::string& key,
                                          const struct stat& now) const {
  if (!S_ISREG(now.st_mode)) return nullptr;
  const Identity identity = identity_of(now);
  std::lock_guard lock(mu_);
  const auto it = table.find(key);
  if (it == table.end() || !same(it->second.identity, identity)) return nullptr;
  return it->second.record;
}

template <class R>
void RecordMemo::put(Table<R>& table, const std::string& key, const struct stat& opened,
                     timespec started, std::shared_ptr<const R> record) {
  if (!S_ISREG(opened.st_mode)) return;
  // A change within the last moments could share its time stamps with the next one.
  const long long limit = nanoseconds_of(started) - kSettledAgeNanoseconds;
  if (nanoseconds_of(opened.st_ctim) > limit || nanoseconds_of(opened.st_mtim) > limit) return;
  std::lock_guard lock(mu_);
  if (table.size() >= kMemoLimit) table.clear();
  table.insert_or_assign(key, Entry<R>{identity_of(opened), std::move(record)});
}

std::shared_ptr<const TransactionRecord> RecordMemo::transaction(const std::string& key,
                                                                 const struct stat& now) const {
  return find(transactions_, key, now);
}

std::shared_ptr<const OperationRecord> RecordMemo::operation(const std::string& key, const struct stat& now) const {
  return find(operations_, key, now);
}

std::shared_ptr<const RememberedSwap> RecordMemo::swap(const std::string& key,
                                                           const struct stat& now) const {
  return find(swaps_, key, now);
}

void RecordMemo::remember(const std::string& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const TransactionRecord> record) {
  put(transactions_, key, opened, started, std::move(record));
}

void RecordMemo::remember(const std::string& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const OperationRecord> record) {
  put(operations_, key, opened, started, std::move(record));
}

void RecordMemo::remember(const std::string& key, const struct stat& opened, timespec started,
                          std::shared_ptr<const RememberedSwap> record) {
  put(swaps_, key, opened, started, std::move(record));
}

}  // namespace velk::journal
