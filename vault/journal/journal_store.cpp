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
#include <type_traits>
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
// `opened_out`, when given, receives the attributes of the descriptor the bytes were read from,
// and `bytes_out` the bytes that passed every check. With `look_only` the file's mode and access
// list are left as they are: a file that is not private already fails (as Corrupt).
template <class R>
Result<R, JournalError> load_record_file(int dir_fd, const fs::path& name, const JournalFiles<R>& files,
                                         const RecordVerifier<R>& verify, struct stat* opened_out = nullptr,
                                         std::string* bytes_out = nullptr, bool look_only = false) {
  auto st = posix::lstat_at(dir_fd, name);
  if (!st) return streaming_io(st.error());
  if (!posix::is_plain_file(*st)) return streaming_corrupt();
  // Owner checked and made private; the file is read through the same descriptor, whose
  // attributes are read once.
  struct stat opened {};
  auto fd = look_only ? posix::open_checked_at(dir_fd, name, Expect::File, /*writable=*/false, &opened)
                      : posix::open_private_at(dir_fd, name, Expect::File, /*writable=*/false, &opened);
  if (!fd) return streaming(store::streaming_error_of(fd.error()));
  if (look_only && !posix::is_private(fd->get(), Expect::File, opened)) return corrupt();
  auto bytes = posix::read_capped(fd->get(), kRecordFileLimit, &opened);
  if (!bytes) return bytes.error().kind == posix::FileFault::Kind::Io ? os_io(bytes.error().error) : corrupt();

  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto record = files.parse(text);
  if (!record) return Err{JournalError::json(std::move(record).error())};
  if (auto verified = verify(*record); !verified) return Err{verified.error()};
  const std::string file_name = name.filename().native();
  if (!is_valid_utf8(file_name) || file_name != record->id + std::string(kRecordSuffix)) return corrupt();
  if (opened_out != nullptr) *opened_out = opened;
  if (bytes_out != nullptr) bytes_out->assign(text);
  return std::move(*record);
}

template <class R>
using Shared = std::vector<std::shared_ptr<const R>>;

// What the memo keeps of a record verified from `bytes`: of a transaction record its checked
// bytes and the fields the rules read, of an operation record the record.
std::shared_ptr<const CheckedTransaction> memo_form(const TransactionRecord& record, std::string bytes) {
  return std::make_shared<const CheckedTransaction>(CheckedTransaction::of(record, std::move(bytes)));
}
std::shared_ptr<const OperationRecord> memo_form(OperationRecord&& record, std::string) {
  return std::make_shared<const OperationRecord>(std::move(record));
}
bool memo_keeps_bytes(const TransactionRecord*) { return true; }
bool memo_keeps_bytes(const OperationRecord*) { return false; }

// The memo's entry of this journal's kind for the file `key` while `now` shows its identity.
std::shared_ptr<const CheckedTransaction> recalled(const RecordMemo& memo, const std::optional<RecordMemoKey>& key,
                                                   const struct stat& now, const TransactionRecord*) {
  return memo.transaction(key, now);
}
std::shared_ptr<const OperationRecord> recalled(const RecordMemo& memo, const std::optional<RecordMemoKey>& key,
                                                const struct stat& now, const OperationRecord*) {
  return memo.operation(key, now);
}

// What the memo holds of the listed file `name` of the open directory `dir_fd`, unchanged since;
// null when it holds nothing of it.
template <class R>
auto recalled_listed(const RecordMemo& memo, int dir_fd, std::string_view name, const std::optional<RecordMemoKey>& key) {
  using Remembered = decltype(recalled(memo, key, std::declval<const struct stat&>(), static_cast<const R*>(nullptr)));
  struct stat now {};
  if (!key || ::fstatat(dir_fd, name.data(), &now, AT_SYMLINK_NOFOLLOW) != 0) return Remembered();
  return recalled(memo, key, now, static_cast<const R*>(nullptr));
}

// A record file of the listing loaded in full and, with a memo, remembered; `out` receives the
// record loaded and what the memo keeps of it, or (without a memo) the form the memo would keep
// when `memo_form_wanted`, else null.
template <class R, class Out>
Status<JournalError> load_and_remember(int dir_fd, std::string_view name, const JournalFiles<R>& files,
                                       const RecordVerifier<R>& verify, RecordMemo* memo,
                                       const std::optional<RecordMemoKey>& key, Out&& out,
                                       bool memo_form_wanted = false, bool look_only = false) {
  const timespec started = record_read_started();
  struct stat opened {};
  std::string bytes;
  const bool make_form = memo != nullptr || memo_form_wanted;
  const bool keep_bytes = make_form && memo_keeps_bytes(static_cast<const R*>(nullptr));
  auto record = load_record_file(dir_fd, fs::path(std::string{name}), files, verify, &opened,
                                 keep_bytes ? &bytes : nullptr, look_only);
  if (!record) return Err{std::move(record).error()};
  decltype(memo_form(std::move(*record), {})) kept;
  // An operation record moves into what the memo keeps, which `out` then takes.
  if (make_form) kept = memo_form(std::move(*record), std::move(bytes));
  if (memo != nullptr) memo->remember(key, opened, started, kept);
  out(std::move(*record), std::move(kept));
  return ok_status;
}

// Lists the journal directory, deleting stale temporary files, and hands every record file's name
// to `visit` (with the open directory and the memo's view of it, when there is a memo), in the
// order the listing yields them; the first failure ends the read. With `stop`, asked before each
// record file, the read ends early with the stopped read's error.
template <class R, class Visit>
Status<JournalError> walk_journal(const fs::path& vault_path, const JournalFiles<R>& files, const RecordMemo* memo,
                                  Visit&& visit, const StopReading* stop = nullptr) {
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return streaming(vault_dir.error());
  const fs::path dir = *vault_dir / files.dir_name;

  // The path itself, links not followed: only a journal that does not exist is empty. A link
  // (dangling or not), a file, or a directory whose attributes cannot be read must never pass
  // for an empty journal, which would let the vault be replaced over unresolved records.
  auto st = posix::lstat_path(dir);
  if (!st) {
    if (st.error() == ENOENT) return ok_status;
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

  const std::optional<RecordMemoDirectory> memo_dir =
      memo != nullptr ? std::optional<RecordMemoDirectory>(memo->directory(dir)) : std::nullopt;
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
    const std::optional<RecordMemoKey> key = memo_dir ? memo_dir->key(name) : std::nullopt;
    if (auto visited = visit(::dirfd(listing.get()), name, key); !visited) return visited;
  }
  return ok_status;
}

// Every record of the journal, each shared; with a memo, a file it holds unchanged is not read.
template <class R>
Result<Shared<R>, JournalError> read_journal(const fs::path& vault_path, const JournalFiles<R>& files,
                                             const RecordVerifier<R>& verify, RecordMemo* memo,
                                             const StopReading* stop = nullptr) {
  Shared<R> records;
  auto walked = walk_journal(vault_path, files, memo, [&](int dir_fd, std::string_view name,
                                                         const std::optional<RecordMemoKey>& key) -> Status<JournalError> {
    if (memo != nullptr) {
      if (auto known = recalled_listed<R>(*memo, dir_fd, name, key)) {
        if constexpr (std::is_same_v<R, TransactionRecord>) {
          // The bytes were parsed and verified before; they give the same record again.
          auto record = known->record();
          if (!record) return corrupt();
          records.push_back(std::make_shared<const R>(std::move(*record)));
        } else {
          records.push_back(std::move(known));
        }
        return ok_status;
      }
    }
    return load_and_remember(dir_fd, name, files, verify, memo, key, [&](R record, auto kept) {
      if constexpr (std::is_same_v<R, OperationRecord>) {
        if (kept) {
          records.push_back(std::move(kept));
          return;
        }
      }
      records.push_back(std::make_shared<const R>(std::move(record)));
    });
  }, stop);
  if (!walked) return Err{std::move(walked).error()};
  return records;
}

// Every record file of the journal that the memo does not hold unchanged, loaded into it; nothing
// is created, deleted, changed or answered: the journal directory and the files are only looked
// at, a file that is not private already is left to the next read (which makes it private and
// verifies it), as is a file that fails.
template <class R>
void warm_journal(const fs::path& vault_path, const JournalFiles<R>& files, const RecordVerifier<R>& verify,
                  RecordMemo& memo) {
  auto vault_dir = store::vault_parent(vault_path);
  if (!vault_dir) return;
  const fs::path dir = *vault_dir / files.dir_name;
  auto st = posix::lstat_path(dir);
  if (!st || !posix::is_plain_directory(*st)) return;
  posix::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) return;
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(dir_fd.get()));
  if (!listing) return;
  (void)dir_fd.release();  // the listing owns the descriptor now
  const RecordMemoDirectory memo_dir = memo.directory(dir);
  for (const dirent* entry = ::readdir(listing.get()); entry != nullptr; entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    const std::optional<RecordMemoKey> key = memo_dir.key(name);
    if (!key) continue;  // a name the memo keeps nothing of
    if (recalled_listed<R>(memo, ::dirfd(listing.get()), name, key)) continue;
    (void)load_and_remember(::dirfd(listing.get()), name, files, verify, &memo, key, [](R, auto) {},
                            /*memo_form_wanted=*/false, /*look_only=*/true);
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

Result<std::vector<std::shared_ptr<const CheckedTransaction>>, JournalError> read_transaction_journal_checked(
    const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo* memo) {
  Shared<CheckedTransaction> checked;
  auto walked = walk_journal(vault_path, kTransactionFiles, memo, [&](int dir_fd, std::string_view name,
                                                                     const std::optional<RecordMemoKey>& key) {
    if (memo != nullptr) {
      if (auto known = recalled_listed<TransactionRecord>(*memo, dir_fd, name, key)) {
        checked.push_back(std::move(known));
        return Status<JournalError>(ok_status);
      }
    }
    return load_and_remember(
        dir_fd, name, kTransactionFiles, verify, memo, key,
        [&](TransactionRecord, std::shared_ptr<const CheckedTransaction> kept) { checked.push_back(std::move(kept)); },
        /*memo_form_wanted=*/true);
  });
  if (!walked) return Err{std::move(walked).error()};
  return checked;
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
