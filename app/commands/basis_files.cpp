/*
 * Stores one text file per reduced account key and replaces it by rename, so a reader finds the
 * old content or the new, not a mixture. Load and save both start at basis_file_path, which
 * reduces the key, creates the directory and refuses a link in its place. A save then sweeps
 * abandoned temporaries, creates and locks its own, writes and flushes it, and moves it over the
 * target. The lock and the process-wide name counter keep concurrent saves apart.
 */
#include "app/commands/basis_files.hpp"

#include "base/common/error_text.hpp"
#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "base/files/temporaries.hpp"
#include "vault/store/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <system_error>

namespace velk::commands {
namespace {

// Each attempt takes a new value, also one whose name turns out to be taken, so threads saving at
// once in this process do not try the same name.
std::atomic<std::uint64_t> g_temp_counter{0};

// The operating system's text of a failed move, as every other step of a save reports it.
std::string io_error_text(const StreamingRecoveryError& error) {
  if (error.kind() != StreamingRecoveryError::Kind::Io) return streaming_error_message(error);
  if (error.os_error()) return error.os_error().message();
  return error.io_description();
}

// "<prefix><digits>-<digits>", where the prefix is ".<file name>.tmp-".
bool is_basis_temp_name(std::string_view name, std::string_view prefix) {
  // For the prefix .ab.json.tmp- the name .ab.json.tmp-41-7 leaves 41-7 and matches. Remainders
  // such as 41, -7 or 41-7-2 do not, since both sides of the first dash must be non-empty digits.
  // This keeps the sweep away from other files in the directory.
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// The limit counts kept characters, not those read. No dot or slash survives, so a key cannot lead
// out of the directory; a-b_1 becomes ab1 and shares its file with the key ab1.
std::string reduce_basis_key(std::string_view key) {
  std::string reduced;
  for (char c : key) {
    if (reduced.size() == kBasisKeyMaxChars) break;
    if (is_ascii_alnum(c)) reduced.push_back(c);
  }
  return reduced;
}

std::string basis_temp_name(std::string_view file_name, long pid, std::uint64_t counter) {
  std::string name = ".";
  name += file_name;
  name += ".tmp-";
  name += std::to_string(pid);
  name += "-";
  name += std::to_string(counter);
  return name;
}

std::uint64_t basis_temp_counter_peek() { return g_temp_counter.load(); }

Result<std::filesystem::path> basis_file_path(const app::Services& app, std::string_view key) {
  const std::string reduced = reduce_basis_key(key);
  if (reduced.empty()) return err("invalid account key");
  auto data_dir = app.app_data_dir();
  if (!data_dir) return err(std::move(data_dir).error());
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return err(ec.message());
  const std::filesystem::path dir = *data_dir / "basis";
  // An existing entry is accepted here because lstat below decides what it is; the mode applies
  // only to a directory this call creates.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  // The directory itself, never a link to somewhere else.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
  if (S_ISLNK(st.st_mode)) return err(os_error_text(ELOOP));
  if (!S_ISDIR(st.st_mode)) return err(os_error_text(ENOTDIR));
  return dir / (reduced + ".json");
}

Result<std::string> basis_load(const app::Services& app, std::string_view key) {
  auto path = basis_file_path(app, key);
  if (!path) return err(std::move(path).error());
  // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK keeps the open from hanging on a
  // pipe without a writer, which the type check below then refuses.
  posix::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::string();
    return err(os_error_text(errno));
  }
  struct stat st {};
  // The type is read from the open descriptor, so the file checked is the file read even if the
  // name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(os_error_text(EINVAL));
  auto bytes = posix::read_all(fd.get());
  if (!bytes) return err(posix::os_message(bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

Status<> basis_save(const app::Services& app, std::string_view key, std::string_view json) {
  auto path = basis_file_path(app, key);
  if (!path) return err(std::move(path).error());
  const std::filesystem::path dir = path->parent_path();
  if (dir.empty()) return err("basis file has no parent directory");
  const std::string file_name = path->filename().string();
  if (!is_valid_utf8(file_name)) return err("basis filename is malformed");

  const long pid = static_cast<long>(::getpid());
  const struct timespec started = posix::now_for_files();
  posix::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) return err(os_error_text(errno));
  // Temporaries of this file that saves killed mid-write left behind would stay for good and, once
  // sixteen carry this process's id, take every name a save tries.
  const std::string temp_prefix = "." + file_name + ".tmp-";
  posix::remove_stale_temporaries(dir_fd.get(), started,
                                  [&](std::string_view name) { return is_basis_temp_name(name, temp_prefix); });
  std::string temp_name;
  std::optional<posix::LockedTemporary> temp_file;
  for (int attempt = 0; attempt < kBasisTempAttempts && !temp_file; ++attempt) {
    temp_name = basis_temp_name(file_name, pid, g_temp_counter.fetch_add(1));
    auto created = posix::create_locked_temporary(dir_fd.get(), temp_name);
    if (!created) return err(posix::os_message(created.error()));
    // Success without a file leaves temp_file empty, so the loop goes on with the next counter
    // value; an error has already ended the save.
    temp_file = std::move(*created);
  }
  if (!temp_file) return err("could not allocate a fresh basis temp file");
  // The lock stays held until the rename has landed, so no sweep takes the file for a dead save's.
  posix::UniqueFd& fd = temp_file->file;
  const std::filesystem::path temp = dir / temp_name;

  // Callers build the fault from errno before this runs, so closing and unlinking cannot change
  // the reported cause. The target still has its old content at this point.
  auto discard = [&](const posix::FileFault& fault) -> Status<> {
    fd.reset();
    ::unlink(temp.c_str());
    return err(posix::os_message(fault));
  };
  if (::fchmod(fd.get(), 0600) != 0) return discard(posix::FileFault::io(errno, "chmod failed"));
  if (auto written = posix::write_all(fd.get(), as_bytes(json)); !written) return discard(written.error());
  // The content must be on disk before the rename; otherwise a crash could leave the target's name
  // on an empty or partial file.
  if (::fsync(fd.get()) != 0) return discard(posix::FileFault::io(errno, "fsync failed"));
  if (auto closed = fd.close_checked(); !closed) return discard(closed.error());
  // Renamed over the target and the directory flushed: the rename is durable only once the
  // directory itself is on disk.
  if (auto moved = store::rename_into_place(temp, *path); !moved) {
    ::unlink(temp.c_str());
    return err(io_error_text(moved.error()));
  }
  return ok_status;
}

}  // namespace velk::commands
