#pragma once
// Small helpers of the vault storage tests: a private temporary directory and file helpers.

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/protect/data_protection.hpp"
#include "base/common/bytes.hpp"
#include "tests/support/files.hpp"

namespace velk::store::test {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;

namespace fs = std::filesystem;




inline unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

inline bool has_access_acl(const fs::path& path) {
  return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// Grants a named user read and write through a POSIX access ACL (the xattr's binary form).
inline bool add_user_acl(const fs::path& path, std::uint32_t uid) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5];
  } acl{2, {{0x01, 6, 0xFFFFFFFFu}, {0x02, 6, uid}, {0x04, 0, 0xFFFFFFFFu}, {0x10, 6, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}}};
  return ::setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;
}

inline bool is_root() { return ::geteuid() == 0; }

// A data-protection instance whose user key and machine identity live in the test directory.
inline protect::LinuxDataProtection protection_in(const fs::path& dir, const std::string& name = "user",
                                             const std::string& machine_id = "velk-test-machine\n") {
  fs::path id = dir / ("machine-id." + name);
  test_files::write_text(id, machine_id);
  return protect::LinuxDataProtection(protect::ProtectionOptions{dir / ("config." + name), id});
}

}  // namespace velk::store::test
