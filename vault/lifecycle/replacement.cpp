/*
 * Lets the replacement of a vault's three files (device key, vault, accounts) be completed or
 * undone after an interruption. A journal beside the vault records the phase and the SHA-256 of
 * the old and new files; recover_vault_replacement reads it, picks a direction and puts each file
 * in place through install_verified_file. Those installs can be repeated, and the journal is
 * deleted last, so a recovery that stops halfway can be run again. recover_vault_lifecycle wraps
 * this with the recovery-store lock and the check for outstanding work, while
 * lifecycle_recovery_pending only reports that a journal exists.
 */
#include "vault/lifecycle/replacement.hpp"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "base/files/posix_file.hpp"
#include "base/common/text.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "vault/lifecycle/seams.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/recovery_store.hpp"
#include "vault/journal/outstanding.hpp"

namespace velk::lifecycle {
namespace {

// Checks the shape only, 32 bytes written as 64 hex digits; whether a hash fits a file is settled
// by install_verified_file.
bool valid_hash(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// The order matters: parse_phase and print_phase both use position 0 for Preparing and 1 for
// Prepared. The words are stored in the journal, so changing one makes existing journals
// unreadable.
constexpr std::string_view kPhaseNames[] = {"preparing", "prepared"};

Result<ReplacementPhase> parse_phase(const std::string& name) {
  if (name == kPhaseNames[0]) return ReplacementPhase::Preparing;
  if (name == kPhaseNames[1]) return ReplacementPhase::Prepared;
  return err(record::unknown_variant(name, kPhaseNames));
}

std::string print_phase(const ReplacementPhase& phase) {
  return std::string(kPhaseNames[phase == ReplacementPhase::Prepared ? 1 : 0]);
}

constexpr record::ParsedTextKind<ReplacementPhase> kPhase{&parse_phase, &print_phase};

// Any other key makes the journal corrupt.
constexpr auto kJournal = record::define_strict<ReplacementJournal>(
    "ReplacementJournal", record::required("version", &ReplacementJournal::version),
    record::required("phase", &ReplacementJournal::phase, kPhase),
    record::required("old_vault_sha256", &ReplacementJournal::old_vault_sha256),
    record::optional("old_accounts_sha256", &ReplacementJournal::old_accounts_sha256),
    record::optional("old_key_sha256", &ReplacementJournal::old_key_sha256),
    record::optional("new_vault_sha256", &ReplacementJournal::new_vault_sha256),
    record::optional("new_accounts_sha256", &ReplacementJournal::new_accounts_sha256),
    record::optional("new_key_sha256", &ReplacementJournal::new_key_sha256));

Status<VaultError> unlink_and_sync(const fs::path& path) {
  // c_str() would end at an embedded NUL and name a different, shorter path, so such a path is
  // refused. An absent file is an error here too, which is why callers test for existence first.
  if (posix::has_embedded_nul(path) || ::unlink(path.c_str()) != 0) return Err{VaultError(VaultFileError::Io)};
  store::sync_parent_dir(path);
  return ok_status;
}

Status<VaultError> roll_forward(const fs::path& vault_path, const ReplacementPaths& paths,
                                const ReplacementJournal& journal) {
  // Validation already guarantees these hashes for a Prepared journal; the test protects the
  // dereferences below should a Preparing one be passed in.
  if (!journal.new_vault_sha256 || !journal.new_key_sha256 || !journal.new_accounts_sha256)
    return Err{VaultError(VaultFileError::Corrupt)};
  // The key goes in before the vault. If the run stops between the two, the vault file still has
  // its old hash, so a Decide recovery rolls back and restores the old key with it. Files already
  // installed are skipped on a repeat because their hash matches.
  if (auto r = install_verified_file(paths.staged_key, store::default_device_key_path(vault_path), paths.commit_key,
                                     *journal.new_key_sha256);
      !r)
    return r;
  if (auto r = install_verified_file(paths.staged_vault, vault_path, paths.commit_vault, *journal.new_vault_sha256); !r)
    return r;
  return install_verified_file(paths.staged_accounts, store::accounts_file_path(vault_path), paths.commit_accounts,
                               *journal.new_accounts_sha256);
}

Status<VaultError> roll_back(const fs::path& vault_path, const ReplacementPaths& paths,
                             const ReplacementJournal& journal) {
  const fs::path key_path = store::default_device_key_path(vault_path);
  const fs::path accounts_path = store::accounts_file_path(vault_path);
  // A missing old hash means the old set had no such file, so restoring that state means removing
  // whatever is there now. The accounts file is treated the same way below; the vault itself
  // always has an old hash.
  if (!journal.old_key_sha256) {
    if (auto r = remove_file_if_present(key_path); !r) return r;
  } else if (auto r = install_verified_file(paths.old_key, key_path, paths.commit_key, *journal.old_key_sha256); !r) {
    return r;
  }
  if (auto r = install_verified_file(paths.old_vault, vault_path, paths.commit_vault, journal.old_vault_sha256); !r)
    return r;
  if (!journal.old_accounts_sha256) return remove_file_if_present(accounts_path);
  return install_verified_file(paths.old_accounts, accounts_path, paths.commit_accounts, *journal.old_accounts_sha256);
}

// The journal file checked and read: a plain file of this user (anything else in its place is
// a corrupt recovery record, like a foreign owner), at most 4096 bytes.
Result<ReplacementJournal, VaultError> read_journal(const fs::path& journal_path) {
  auto st = posix::lstat_path(journal_path);
  if (!st) return Err{VaultError(StreamingRecoveryError::io_errno(st.error()))};
  if (!posix::is_plain_file(*st)) return Err{VaultError(StreamingRecoveryError::Kind::Corrupt)};
  if (auto r = store::restrict_to_current_user(journal_path, false); !r) return Err{VaultError(r.error())};
  auto again = posix::stat_path(journal_path);
  if (!again) return Err{VaultError(VaultFileError::Io)};
  // The size is tested before the contents are loaded, so an oversized file is not read into
  // memory. A file of exactly the limit is accepted.
  if (static_cast<std::uint64_t>(again->st_size) > kJournalMaxSize) return Err{VaultError(VaultFileError::Corrupt)};
  auto bytes = store::read_file_securely(journal_path);
  if (!bytes) return Err{VaultError(VaultFileError::Io)};
  auto journal = parse_replacement_journal(*bytes);
  if (!journal) return Err{VaultError(journal.error())};
  return std::move(*journal);
}

Status<VaultError> as_vault_status(Status<VaultFileError> status) {
  if (!status) return Err{VaultError(status.error())};
  return ok_status;
}

}  // namespace

fs::path with_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  // Only the last extension is replaced and the dot is supplied, so "main.vault" with
  // "replace-old" becomes "main.replace-old".
  out.replace_extension(fs::path(std::string(extension)));
  return out;
}

Result<ReplacementPaths, VaultFileError> replacement_paths(const fs::path& vault_path) {
  const fs::path dir = vault_path.parent_path();
  // A bare file name such as "main.vault" has no parent directory and is refused; callers must
  // pass a path with one.
  if (dir.empty()) return Err{VaultFileError::Io};
  std::string stem = vault_path.filename().empty() ? std::string() : vault_path.stem().string();
  // The stem is used only for the dot-prefixed accounts names below, so the fallback does not
  // affect the vault, key or journal names.
  if (stem.empty() || !is_valid_utf8(stem)) stem = "velk-vault";

  ReplacementPaths p;
  p.staged_vault = with_extension(vault_path, "replace-new");
  p.old_vault = with_extension(vault_path, "replace-old");
  p.commit_vault = with_extension(vault_path, "replace-commit");
  p.staged_key = with_extension(vault_path, "replace-new-key");
  p.old_key = with_extension(vault_path, "replace-old-key");
  p.commit_key = with_extension(vault_path, "replace-commit-key");
  p.staged_accounts_base = dir / ("." + stem + ".replace-new.json");
  // For "/d/main.vault" the base is "/d/.main.replace-new.json", and replacing its extension gives
  // "/d/.main.replace-new.accounts.json", the same pattern as the old and commit names.
  p.staged_accounts = with_extension(p.staged_accounts_base, "accounts.json");
  p.old_accounts = dir / ("." + stem + ".replace-old.accounts.json");
  p.commit_accounts = dir / ("." + stem + ".replace-commit.accounts.json");
  p.journal = with_extension(vault_path, "replace-journal");
  p.journal_tmp = store::tmp_sibling(p.journal);
  p.key_tmp = store::tmp_sibling(store::default_device_key_path(vault_path));
  return p;
}

// Ties the hashes to the phase. A Preparing journal must carry no new hash, and a Prepared one
// must carry all three; for example, Prepared with only new_vault_sha256 set is Corrupt. Recovery
// relies on this when it reads the new hashes.
Status<VaultFileError> validate_replacement_journal(const ReplacementJournal& j) {
  if (j.version != 1) return Err{VaultFileError::Corrupt};
  if (!valid_hash(j.old_vault_sha256)) return Err{VaultFileError::Corrupt};
  for (const auto* h : {&j.old_accounts_sha256, &j.old_key_sha256}) {
    // An absent hash is allowed and tells roll_back to remove the file; one that is present must
    // be well formed.
    if (*h && !valid_hash(**h)) return Err{VaultFileError::Corrupt};
  }
  const auto news = {&j.new_vault_sha256, &j.new_accounts_sha256, &j.new_key_sha256};
  for (const auto* h : news) {
    if (j.phase == ReplacementPhase::Prepared && (!*h || !valid_hash(**h))) return Err{VaultFileError::Corrupt};
    if (j.phase == ReplacementPhase::Preparing && *h) return Err{VaultFileError::Corrupt};
  }
  return ok_status;
}

std::string replacement_journal_json_text(const ReplacementJournal& j) { return kJournal.write_text(j); }

Result<ReplacementJournal, VaultFileError> parse_replacement_journal(ByteView bytes) {
  // Repeats the limit on the bytes actually read, which covers a file that grew after read_journal
  // looked at its size.
  if (bytes.size() > kJournalMaxSize) return Err{VaultFileError::Corrupt};
  auto parsed = store::json_from_slice_exact(bytes, /*refuse_duplicate_keys=*/true);
  // Unlike the accounts file, the journal has no positional form: an array is refused.
  if (!parsed || !parsed->is_object()) return Err{VaultFileError::Corrupt};
  auto j = kJournal.read_object(*parsed);
  if (!j) return Err{VaultFileError::Corrupt};
  if (auto valid = validate_replacement_journal(j.value()); !valid) return Err{valid.error()};
  return std::move(j).value();
}

Status<VaultError> write_replacement_journal(const fs::path& journal_path, const ReplacementJournal& journal) {
  if (auto valid = validate_replacement_journal(journal); !valid) return Err{VaultError(valid.error())};
  const std::string text = replacement_journal_json_text(journal);
  // Stops before writing a journal that parse_replacement_journal would refuse for its size.
  if (text.size() > kJournalMaxSize) return Err{VaultError(VaultFileError::Corrupt)};
  if (auto written = store::write_file_securely(journal_path, as_bytes(text)); !written)
    return Err{VaultError(written.error())};
  // The journal is read back and compared because recovery depends on it alone to know the old and
  // new sets. Text that no longer parses gives Corrupt; a valid journal with different contents
  // gives Io.
  auto back = store::read_file_securely(journal_path);
  if (!back) return Err{VaultError(VaultFileError::Io)};
  auto parsed = parse_replacement_journal(*back);
  if (!parsed) return Err{VaultError(VaultFileError::Corrupt)};
  if (!(*parsed == journal)) return Err{VaultError(VaultFileError::Io)};
  return ok_status;
}

// Separates absence from failure: a missing file is a successful empty result, while a file that
// cannot be hashed is an error.
Result<std::optional<std::string>, VaultError> optional_file_sha256(const fs::path& path) {
  if (!posix::exists_following_links(path)) return std::optional<std::string>();
  auto hash = store::file_sha256_hex(path);
  if (!hash) return Err{std::move(hash).error()};
  return std::optional<std::string>(std::move(*hash));
}

// Brings the destination to the expected hash, or reports why it could not. The contents are
// checked at the source, after the copy and after the move, and the destination is not touched
// until the copy has passed.
Status<VaultError> install_verified_file(const fs::path& source, const fs::path& destination,
                                         const fs::path& commit_path, const std::string& expected_sha256) {
  if (posix::exists_following_links(destination)) {
    auto current = store::file_sha256_hex(destination);
    if (!current) return Err{std::move(current).error()};
    // This makes a repeat harmless: a destination that already matches succeeds even if the source
    // has since been deleted.
    if (*current == expected_sha256) return ok_status;
  }
  auto source_hash = optional_file_sha256(source);
  if (!source_hash) return Err{std::move(source_hash).error()};
  // A missing source and one with the wrong contents are treated alike, before anything is
  // changed.
  if (!*source_hash || **source_hash != expected_sha256) return Err{VaultError(VaultFileError::Io)};

  // lstat also finds a link whose target is gone, which a test that follows links would miss; a
  // leftover from an earlier attempt must be cleared before the copy.
  if (posix::lstat_path(commit_path)) {
    if (auto r = unlink_and_sync(commit_path); !r) return r;
  }
  if (auto copied = store::copy_file_securely(source, commit_path); !copied) return copied;
  auto commit_hash = store::file_sha256_hex(commit_path);
  if (!commit_hash) return Err{std::move(commit_hash).error()};
  if (*commit_hash != expected_sha256) return Err{VaultError(VaultFileError::Io)};
  seams::reached("install:copied");

  // Only the commit copy is used up by the move. The staged or old source stays, so it can be
  // installed again until the cleanup removes it.
  if (auto moved = store::replace_file_atomically(commit_path, destination); !moved)
    return Err{VaultError(moved.error())};
  store::sync_parent_dir(destination);

  auto installed = optional_file_sha256(destination);
  if (!installed) return Err{std::move(installed).error()};
  if (!*installed || **installed != expected_sha256) return Err{VaultError(VaultFileError::Io)};
  return ok_status;
}

Status<VaultError> remove_file_if_present(const fs::path& path) {
  if (posix::exists_following_links(path)) {
    if (auto r = unlink_and_sync(path); !r) return r;
  }
  // Confirms the removal by looking again; a path that was absent from the start passes both tests
  // and succeeds.
  if (posix::exists_following_links(path)) return Err{VaultError(VaultFileError::Io)};
  return ok_status;
}

// Continues past a failed removal so that one stubborn file does not keep the others on disk, and
// reports the failure at the end. The journal itself is left alone here.
Status<VaultFileError> remove_stale_replacement_files(const ReplacementPaths& p) {
  bool failed = false;
  for (const fs::path* key : {&p.staged_key, &p.old_key, &p.commit_key, &p.key_tmp}) {
    if (!store::erase_file(*key)) failed = true;
    if (!store::erase_file(store::tmp_sibling(*key))) failed = true;
  }
  for (const fs::path* file :
       {&p.staged_vault, &p.old_vault, &p.commit_vault, &p.staged_accounts, &p.old_accounts, &p.commit_accounts}) {
    for (const fs::path& path : {*file, store::tmp_sibling(*file)}) {
      if (!posix::exists_following_links(path)) continue;
      if (!unlink_and_sync(path)) failed = true;
    }
  }
  if (posix::exists_following_links(p.journal_tmp) && !unlink_and_sync(p.journal_tmp)) return Err{VaultFileError::Io};
  if (failed) return Err{VaultFileError::Io};
  return ok_status;
}

Status<VaultFileError> finish_vault_replacement(const ReplacementPaths& paths) {
  // Cleanup comes before the journal's removal. If the run stops in between, the next recovery
  // finds, say, the old vault hash in place, chooses to roll back and needs no copies, because
  // each destination already matches. Deleting the journal first would lose the record of a
  // half-cleaned replacement.
  if (auto r = remove_stale_replacement_files(paths); !r) return r;
  seams::reached("finish:staging-removed");
  if (posix::exists_following_links(paths.journal) && !unlink_and_sync(paths.journal)) return Err{VaultFileError::Io};
  return ok_status;
}

Result<RecoveryOutcome, VaultError> recover_vault_replacement(const fs::path& vault_path, RecoveryDirection direction) {
  auto paths = replacement_paths(vault_path);
  if (!paths) return Err{VaultError(paths.error())};
  if (!posix::exists_following_links(paths->journal)) return RecoveryOutcome::NothingToDo;
  auto journal = read_journal(paths->journal);
  if (!journal) return Err{std::move(journal).error()};

  RecoveryOutcome outcome = RecoveryOutcome::RolledBack;
  // A Preparing journal has no new hashes to install from, so it is rolled back whatever direction
  // was asked for.
  if (journal->phase == ReplacementPhase::Preparing) {
    if (auto r = roll_back(vault_path, *paths, *journal); !r) return Err{std::move(r).error()};
  } else {
    auto current = optional_file_sha256(vault_path);
    if (!current) return Err{std::move(current).error()};
    // Back stands unless changed below. It therefore covers Decide when the vault file still has
    // its old hash, as well as a direction that is neither RollForward nor Decide.
    enum class Plan { Back, Forward, BackElseForward } plan = Plan::Back;
    if (direction == RecoveryDirection::RollForward) {
      plan = Plan::Forward;
    } else if (direction == RecoveryDirection::Decide) {
      // Under Decide the vault file's own hash settles the side: if it already equals the new one,
      // the remaining files are brought forward to match it.
      if (*current && **current == *journal->new_vault_sha256) {
        plan = Plan::Forward;
      } else if (!(*current && **current == journal->old_vault_sha256)) {
        // The vault file is missing or holds neither side: put the old set back if the old
        // copies allow it, else finish the new set.
        plan = Plan::BackElseForward;
      }
    }
    if (plan == Plan::BackElseForward) {
      // A failed roll_back is not returned here. It may have restored some files already, so
      // roll_forward then installs all three new ones, and an error is reported only if that fails
      // too.
      plan = roll_back(vault_path, *paths, *journal) ? Plan::Back : Plan::Forward;
    } else if (plan == Plan::Back) {
      if (auto r = roll_back(vault_path, *paths, *journal); !r) return Err{std::move(r).error()};
    }
    if (plan == Plan::Forward) {
      if (auto r = roll_forward(vault_path, *paths, *journal); !r) return Err{std::move(r).error()};
      outcome = RecoveryOutcome::RolledForward;
    }
  }
  // The outcome is returned only after the cleanup succeeds; on failure the files are already in
  // place and a remaining journal lets a later run repeat the cleanup.
  if (auto r = finish_vault_replacement(*paths); !r) return Err{VaultError(r.error())};
  return outcome;
}

Status<VaultError> recover_vault_lifecycle(const fs::path& vault_path, journal::RecordMemo* memo) {
  auto paths = replacement_paths(vault_path);
  if (!paths) return Err{VaultError(paths.error())};
  if (!posix::exists_following_links(paths->journal)) {
    auto lock = store::lock_recovery_store(vault_path);
    if (!lock) return Err{VaultError(lock.error())};
    // Looks again under the lock, since a replacement may have begun after the first test and its
    // staged files must not be deleted as stale. If a journal has appeared, this lock goes out of
    // scope before the check below obtains its own.
    if (!posix::exists_following_links(paths->journal)) return as_vault_status(remove_stale_replacement_files(*paths));
  }
  auto check = store::outstanding_recovery_check(vault_path, journal::journal_outstanding_queries(memo));
  if (!check) return Err{VaultError(check.error())};
  // Outstanding work is handed back as the error and the journal stays untouched, so recovery can
  // be tried again once that work is settled.
  if (check->is_outstanding()) return Err{VaultError(check->work())};
  // Takes over the lock held by the check, leaving no gap between finding nothing outstanding and
  // changing the files; it is held until the function returns.
  store::RecoveryStoreLock lock = std::move(*check).take_lock();
  auto recovered = recover_vault_replacement(vault_path, RecoveryDirection::Decide);
  // The outcome is dropped on purpose: NothingToDo, as when the journal disappeared before the
  // lock was obtained, is a success as well.
  if (!recovered) return Err{std::move(recovered).error()};
  return ok_status;
}

Status<VaultError> lifecycle_recovery_pending(const fs::path& vault_path) {
  // The name is built directly, without replacement_paths, so it must stay the same as the journal
  // name set there. This only looks: it takes no lock and starts no recovery.
  if (posix::exists_following_links(with_extension(vault_path, "replace-journal")))
    return Err{VaultError(VaultError::Kind::LifecyclePending)};
  return ok_status;
}

}  // namespace velk::lifecycle
