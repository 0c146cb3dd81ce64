#include "vault/journal/journal_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "vault/evm/evm.hpp"
#include "vault/store/outstanding_queries.hpp"
#include "vault/store/private_files.hpp"

namespace velk::journal {
namespace {

using posix::Expect;
using StreamingKind = StreamingRecoveryError::Kind;

constexpr std::string_view kRecordSuffix = ".json";
constexpr std::string_view kTemporarySuffix = ".json.tmp";
constexpr std::size_t kIdLength = 64;

// True when no number inside `value` is NaN or infinite. JSON has no such number: the writer puts
// null in its place, so the record written (and signed) would not be the record read back.
bool numbers_finite(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
      return std::isfinite(value.get_ref<const Json::number_float_t&>());
    case Json::value_t::array:
    case Json::value_t::object:
      return std::all_of(value.begin(), value.end(), [](const Json& inner) { return numbers_finite(inner); });
    default:
      return true;
  }
}

bool numbers_finite(const std::optional<Json>& value) { return !value || numbers_finite(*value); }

bool record_numbers_finite(const TransactionRecord& r) { return numbers_finite(r.request); }

bool record_numbers_finite(const OperationRecord& r) {
  return numbers_finite(r.intent) && numbers_finite(r.admission_request) && numbers_finite(r.admission_response) &&
         numbers_finite(r.terminal_receipt) && numbers_finite(r.funding_receipt);
}

// How one journal names and writes its records.
template <class R>
struct JournalFiles {
  const char* dir_name;
  // The transaction journal accepts no entry whose extension is not "json"; the operation
  // journal hands every such entry to the load, which refuses it there.
  bool json_extension_only;
  std::string (*serialize)(const R&);
  Result<R> (*parse)(std::string_view);
};

const JournalFiles<TransactionRecord> kTransactionFiles{store::kTransactionsDirName, true,
                                                        &serialize_transaction_record, &parse_transaction_record};
const JournalFiles<OperationRecord> kOperationFiles{store::kOperationsDirName, false, &serialize_operation_record,
                                                    &parse_operation_record};

Err<JournalError> corrupt() { return Err{JournalError(JournalError::Kind::Corrupt)}; }
Err<JournalError> streaming(StreamingRecoveryError error) { return Err{JournalError(std::move(error))}; }
Err<JournalError> streaming_corrupt() { return streaming(StreamingKind::Corrupt); }
Err<JournalError> streaming_io(int error) { return streaming(StreamingRecoveryError::io_errno(error)); }
Err<JournalError> os_io(int error) { return Err{JournalError::io_errno(error != 0 ? error : EIO)}; }

// The operation journal's answers: an error names an operation record, not a transaction.
template <class T>
Result<T, JournalError> about_operations(Result<T, JournalError> result) {
  if (result) return result;
  return Err{std::move(result).error().about_operation()};
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A record's id as it may name a file: 64 lower-case hexadecimal digits.
bool is_record_id(std::string_view id) {
  if (id.size() != kIdLength) return false;
  for (char c : id) {
    if (!is_lower_hex_digit(c)) return false;
  }
  return true;
}

// A stale temporary file: 64 hexadecimal digits in either case, then ".json.tmp".
bool is_stale_temporary_name(std::string_view name) {
  if (name.size() != kIdLength + kTemporarySuffix.size()) return false;
  for (char c : name.substr(0, kIdLength)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// The text after the last dot; a name whose only dot is its first character has none.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Loads the record file `name` of the open directory `dir_fd` (AT_FDCWD: `name` is a path).
// `opened_out`, when given, receives the attributes of the descriptor the bytes were read from.
template <class R>
Result<R, JournalError> load_record_file(int dir_fd, const fs::path& name, const JournalFiles<R>& files,
                                         const RecordVerifier<R>& verify, struct stat* opened_out = nullptr) {
  auto st = posix::lstat_at(dir_fd, name);
  if (!st) return streaming_io(st.error());
  if (!posix::is_plain_file(*st)) return streaming_corrupt();
  // Owner checked and made private; the file is read through the same descriptor, whose
  // attributes are read once.
  struct stat opened {};
  auto fd = posix::open_private_at(dir_fd, name, Expect::File, /*writable=*/false, &opened);
  if (!fd) return streaming(store::streaming_error_of(fd.error()));
  auto bytes = posix::read_capped(fd->get(), kRecordFileLimit, &opened);
  if (!bytes) return bytes.error().kind == posix::FileFault::Kind::Io ? os_io(bytes.error().error) : corrupt();

  auto record = files.parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!record) return Err{JournalError::json(std::move(record).error())};
  if (auto verified = verify(*record); !verified) return Err{verified.error()};
  const std::string file_name = name.filename().native();
  if (!is_valid_utf8(file_name) || file_name != record->id + std::string(kRecordSuffix)) return corrupt();
  if (opened_out != nullptr) *opened_out = opened;
  return std::move(*record);
}

template <class R>
using Shared = std::vector<std::shared_ptr<const R>>;

// The memo's record of this journal's kind for the file `key` while `now` shows its identity.
std::shared_ptr<const TransactionRecord> recalled(const RecordMemo& memo, const std::string& key,
                                                  const struct stat& now, const TransactionRecord*) {
  return memo.transaction(key, now);
}
std::shared_ptr<const OperationRecord> recalled(const RecordMemo& memo, const std::string& key,
                                                const struct stat& now, const OperationRecord*) {
  return memo.operation(key, now);
}

// One record file of the listing (`name` ends in a NUL, as a directory entry's name does; `keys`
// makes the memo's keys of its directory): the memo's record when the file is the one it
// verified, else the file loaded in full (and remembered).
template <class R>
Result<std::shared_ptr<const R>, JournalError> load_listed(int dir_fd, std::string_view name,
                                                           const JournalFiles<R>& files,
                                                           const RecordVerifier<R>& verify, RecordMemo* memo,
                                                           RecordMemoKeys& keys) {
  if (memo != nullptr) {
    const std::string& key = keys.of(name);
    struct stat now {};
    if (::fstatat(dir_fd, name.data(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
      if (auto known = recalled(*memo, key, now, static_cast<const R*>(nullptr))) return known;
    }
    const timespec started = record_read_started();
    struct stat opened {};
    auto record = load_record_file(dir_fd, fs::path(std::string{name}), files, verify, &opened);
    if (!record) return Err{std::move(record).error()};
    auto shared = std::make_shared<const R>(std::move(*record));
    memo->remember(keys.of(name), opened, started, shared);
    return shared;
  }
  auto record = load_record_file(dir_fd, fs::path(std::string{name}), files, verify);
  if (!record) return Err{std::move(record).error()};
  return std::make_shared<const R>(std::move(*record));
}

template <class R>
Result<Shared<R>, JournalError> read_journal(const fs::path& vault_path, const JournalFiles<R>& files,
                                             const RecordVerifier<R>& verify, RecordMemo* memo,
                                             const StopReading* stop = nullptr) {
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return streaming(vault_dir.error());
  const fs::path dir = *vault_dir / files.dir_name;

  // The path itself, links not followed: only a journal that does not exist is empty. A link
  // (dangling or not), a file, or a directory whose attributes cannot be read must never pass
  // for an empty journal, which would let the vault be replaced over unresolved records.
  auto st = posix::lstat_path(dir);
  if (!st) {
    if (st.error() == ENOENT) return Shared<R>{};
    return streaming_io(st.error());
  }
  if (!posix::is_plain_directory(*st)) return streaming_corrupt();
  // The owner check and the private mode are renewed on every read; the listing reads the
  // directory that was checked.
  auto dir_fd = posix::open_private(dir, Expect::Directory);
  if (!dir_fd) return streaming(store::streaming_error_of(dir_fd.error()));
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(dir_fd->get()));
  if (!listing) return os_io(errno);
  (void)dir_fd->release();  // the listing owns the descriptor now

  Shared<R> records;
  RecordMemoKeys keys(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return os_io(errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!is_valid_utf8(name)) return corrupt();
    if (name.ends_with(kTemporarySuffix)) {
      if (!is_stale_temporary_name(name)) return corrupt();
      const fs::path path = dir / std::string(name);
      if (auto checked = store::restrict_existing_file(path); !checked) return streaming(checked.error());
      if (::unlink(path.c_str()) != 0) return os_io(errno);
      continue;
    }
    if (files.json_extension_only && extension_of(name) != "json") return corrupt();
    if (stop != nullptr && *stop && (*stop)()) return Err{read_stopped_error()};
    // Loaded relative to the directory checked above.
    auto record = load_listed(::dirfd(listing.get()), name, files, verify, memo, keys);
    if (!record) return Err{std::move(record).error()};
    records.push_back(std::move(*record));
  }
  return records;
}

// Every record file of the journal loaded into the memo unless it holds the file unchanged;
// nothing is deleted, changed or answered, and a file that fails is left to the next read.
template <class R>
void warm_journal(const fs::path& vault_path, const JournalFiles<R>& files, const RecordVerifier<R>& verify,
                  RecordMemo& memo) {
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return;
  const fs::path dir = *vault_dir / files.dir_name;
  auto st = posix::lstat_path(dir);
  if (!st || !posix::is_plain_directory(*st)) return;
  posix::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) return;
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(dir_fd.get()));
  if (!listing) return;
  (void)dir_fd.release();  // the listing owns the descriptor now
  RecordMemoKeys keys(dir);
  for (const dirent* entry = ::readdir(listing.get()); entry != nullptr; entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !is_valid_utf8(name) || name.ends_with(kTemporarySuffix)) continue;
    if (extension_of(name) != "json") continue;
    (void)load_listed(::dirfd(listing.get()), name, files, verify, &memo, keys);
  }
}

template <class R>
Status<JournalError> store_record(const fs::path& vault_path, const R& record, const JournalFiles<R>& files,
                                  const RecordVerifier<R>& verify) {
  if (auto verified = verify(record); !verified) return Err{verified.error()};
  // A record that cannot be written as it is never reaches the disk.
  if (!record_numbers_finite(record)) return corrupt();
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return streaming(vault_dir.error());
  const fs::path dir = *vault_dir / files.dir_name;
  // Created 0700 when nothing is there; an existing one must be a plain directory of this user
  // and is made private again. A link or a file in its place is refused and left alone.
  if (auto made = posix::make_private_directory(dir); !made) return streaming(store::streaming_error_of(made.error()));

  const std::string bytes = files.serialize(record);
  if (bytes.size() > kRecordFileLimit) return corrupt();
  // The id names the file: nothing but a plain name of 64 hexadecimal digits may reach the path.
  if (!is_record_id(record.id)) return corrupt();
  const fs::path path = dir / (record.id + std::string(kRecordSuffix));
  // What stands at the record's path is judged as a load judges it, links not followed: a link
  // (dangling or not), a directory, a FIFO or a socket is refused and left as it is.
  if (auto st = posix::lstat_path(path); st) {
    if (!posix::is_plain_file(*st)) return streaming_corrupt();
  } else if (st.error() != ENOENT) {
    return streaming_io(st.error());
  }
  if (auto written = store::write_file_securely(path, as_bytes(bytes)); !written)
    return Err{JournalError::vault_io(written.error())};

  // Read back as any single record file is loaded, with all its checks.
  auto loaded = [&] {
    if constexpr (std::is_same_v<R, TransactionRecord>) return load_transaction_record_file(path, verify);
    else return load_operation_record_file(path, verify);
  }();
  if (!loaded) return Err{std::move(loaded).error()};
  if (!records_equal(*loaded, record)) return corrupt();
  return ok_status;
}

template <class R>
std::vector<R> copies_of(const Shared<R>& shared) {
  std::vector<R> records;
  records.reserve(shared.size());
  for (const auto& record : shared) records.push_back(*record);
  return records;
}

}  // namespace

JournalError read_stopped_error() {
  // A time-out of the vault-wide lock in words, should it ever be shown: the reader let the lock go.
  return JournalError(StreamingRecoveryError(StreamingRecoveryError::Kind::LockTimeout));
}

Result<JournalSession, JournalError> open_journal_session(const UnlockedVault& vault, const fs::path& vault_path,
                                                         const protect::DataProtection& protection) {
  auto lock = store::lock_recovery_store(vault_path);
  if (!lock) return Err{JournalError(lock.error())};
  return open_journal_session(std::move(*lock), vault, vault_path, protection);
}

Result<JournalSession, JournalError> open_journal_session(store::RecoveryStoreLock held, const UnlockedVault& vault,
                                                         const fs::path& vault_path,
                                                         const protect::DataProtection& protection) {
  {
    // The key itself is not used; its copy is wiped here, before the lock can be released.
    auto root = store::derive_recovery_root_key(vault, vault_path, protection);
    if (!root) return Err{JournalError(root.error())};
  }
  auto signer = account_eth_address(vault);
  if (!signer) return Err{JournalError(signer.error())};
  std::string lower = std::move(*signer);
  for (char& c : lower) c = ascii_lower(c);
  return JournalSession{std::move(held), std::move(lower)};
}

Result<std::vector<TransactionRecord>, JournalError> read_transaction_journal(const fs::path& vault_path,
                                                                              const TransactionVerifier& verify) {
  auto records = read_journal(vault_path, kTransactionFiles, verify, nullptr);
  if (!records) return Err{std::move(records).error()};
  return copies_of(*records);
}

Result<std::vector<std::shared_ptr<const TransactionRecord>>, JournalError> read_transaction_journal_shared(
    const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo* memo, const StopReading* stop) {
  return read_journal(vault_path, kTransactionFiles, verify, memo, stop);
}

void warm_transaction_journal(const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo& memo) {
  warm_journal(vault_path, kTransactionFiles, verify, memo);
}

void warm_operation_journal(const fs::path& vault_path, const OperationVerifier& verify, RecordMemo& memo) {
  warm_journal(vault_path, kOperationFiles, verify, memo);
}

Result<std::vector<OperationRecord>, JournalError> read_operation_journal(const fs::path& vault_path,
                                                                          const OperationVerifier& verify) {
  auto records = read_journal(vault_path, kOperationFiles, verify, nullptr);
  if (!records) return Err{std::move(records).error().about_operation()};
  return copies_of(*records);
}

Result<std::vector<std::shared_ptr<const OperationRecord>>, JournalError> read_operation_journal_shared(
    const fs::path& vault_path, const OperationVerifier& verify, RecordMemo* memo, const StopReading* stop) {
  return about_operations(read_journal(vault_path, kOperationFiles, verify, memo, stop));
}

Result<TransactionRecord, JournalError> load_transaction_record_file(const fs::path& path,
                                                                     const TransactionVerifier& verify) {
  return load_record_file(AT_FDCWD, path, kTransactionFiles, verify);
}

Result<OperationRecord, JournalError> load_operation_record_file(const fs::path& path,
                                                                 const OperationVerifier& verify) {
  return about_operations(load_record_file(AT_FDCWD, path, kOperationFiles, verify));
}

Status<JournalError> store_transaction_record(const fs::path& vault_path, const TransactionRecord& record,
                                              const TransactionVerifier& verify) {
  return store_record(vault_path, record, kTransactionFiles, verify);
}

Status<JournalError> store_operation_record(const fs::path& vault_path, const OperationRecord& record,
                                            const OperationVerifier& verify) {
  return about_operations(store_record(vault_path, record, kOperationFiles, verify));
}

}  // namespace velk::journal
