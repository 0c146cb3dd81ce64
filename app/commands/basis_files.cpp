#include "app/commands/basis_files.hpp"
#include "base/common/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace velk::app {
namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

std::string os_error_text(int code) { return std::system_category().message(code); }

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; the error of close (a late write failure) is returned.
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

Status<> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) return err("failed to write whole buffer");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status;
}

Status<> fsync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  if (::fsync(fd.get()) != 0) return err(os_error_text(errno));
  return ok_status;
}

}  // namespace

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

Result<std::filesystem::path> basis_file_path(const Services& app, std::string_view key) {
  const std::string reduced = reduce_basis_key(key);
  if (reduced.empty()) return err("invalid account key");
  auto data_dir = app.app_data_dir();
  if (!data_dir) return err(std::move(data_dir).error());
  std::error_code ec;
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return err(ec.message());
  const std::filesystem::path dir = *data_dir / "basis";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
  // The directory itself, never a link to somewhere else.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return err(os_error_text(errno));
  if (S_ISLNK(st.st_mode)) return err(os_error_text(ELOOP));
  if (!S_ISDIR(st.st_mode)) return err(os_error_text(ENOTDIR));
  return dir / (reduced + ".json");
}

Result<std::string> basis_load(const Services& app, std::string_view key) {
  auto path = basis_file_path(app, key);
  if (!path) return err(std::move(path).error());
  Fd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::string();
    return err(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(os_error_text(EINVAL));
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

Status<> basis_save(const Services& app, std::string_view key, std::string_view json) {
  auto path = basis_file_path(app, key);
  if (!path) return err(std::move(path).error());
  const std::filesystem::path dir = path->parent_path();
  if (dir.empty()) return err("basis file has no parent directory");
  const std::string file_name = path->filename().string();
  if (!is_valid_utf8(file_name)) return err("basis filename is malformed");

  const long pid = static_cast<long>(::getpid());
  std::filesystem::path temp;
  int fd_raw = -1;
  for (int attempt = 0; attempt < kBasisTempAttempts && fd_raw < 0; ++attempt) {
    const std::uint64_t counter = g_temp_counter.fetch_add(1);
    temp = dir / basis_temp_name(file_name, pid, counter);
    fd_raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_raw < 0 && errno != EEXIST) return err(os_error_text(errno));
  }
  if (fd_raw < 0) return err("could not allocate a fresh basis temp file");
  Fd fd(fd_raw);

  auto discard = [&](std::string text) -> Status<> {
    fd.close();
    ::unlink(temp.c_str());
    return err(std::move(text));
  };
  if (::fchmod(fd.get(), 0600) != 0) return discard(os_error_text(errno));
  if (auto written = write_all(fd.get(), json); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(os_error_text(errno));
  if (int rc = fd.close(); rc != 0) return discard(os_error_text(rc));
  if (::rename(temp.c_str(), path->c_str()) != 0) return discard(os_error_text(errno));
  // The rename is durable only once the directory itself is on disk.
  if (auto synced = fsync_directory(dir); !synced) return synced;
  return ok_status;
}

}  // namespace velk::app
