#pragma once
// Files for tests: a fresh private directory removed with everything in it when the test ends,
// and whole-file reads and writes of text.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace velk::test_files {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The permission bits of `path` itself (a link is not followed); 0xFFFF when nothing is there.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0xFFFFu;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A Unix-domain socket bound at `path` (the socket is closed; its file stays). The address names
// the directory through its descriptor, so a long directory path still fits. False on failure.
inline bool make_socket_file(const std::filesystem::path& path) {
  const int dir = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const std::string name = "/proc/self/fd/" + std::to_string(dir) + "/" + path.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = name.size() < sizeof address.sun_path ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  bool bound = false;
  if (fd >= 0) {
    name.copy(address.sun_path, name.size());
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
  }
  ::close(dir);
  return bound;
}

// Changes one hexadecimal digit of the file in place, the first after `marker`, so that its size
// stays; then sets its access and modification times back to what they were, so that only the
// status-change time tells. False when the marker is not there.
inline bool change_digit_keeping_times(const std::filesystem::path& path, const std::string& marker) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return false;
  std::string text = read_text(path);
  const auto at = text.find(marker);
  if (at == std::string::npos || at + marker.size() >= text.size()) return false;
  char& digit = text[at + marker.size()];
  digit = digit == '1' ? '2' : '1';
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  const bool timed = ::futimens(fd, times) == 0;
  ::close(fd);
  struct stat after {};
  return written && timed && ::stat(path.c_str(), &after) == 0 && after.st_size == before.st_size &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// The permission bits and the status-change time of what is at `path` (links not followed), as
// "mode ctime" text: what a chmod, a write or a rename changes; "missing" when nothing is there.
inline std::string mode_and_change_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(mode) + " " + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace velk::test_files
