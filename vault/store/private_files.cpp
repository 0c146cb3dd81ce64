#include "vault/store/private_files.hpp"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/files/posix_file.hpp"
namespace velk::store {
namespace {

using posix::Expect;
using posix::FileFault;

Status<StreamingRecoveryError> from_fault(Status<FileFault> status) {
  if (!status) return Err{streaming_error_of(status.error())};
  return ok_status;
}

}  // namespace

StreamingRecoveryError streaming_error_of(const FileFault& fault) {
  if (fault.refused()) return StreamingRecoveryError::Kind::Corrupt;
  if (fault.error != 0) return StreamingRecoveryError::io_errno(fault.error);
  return StreamingRecoveryError::io(std::string(fault.what));
}

Status<StreamingRecoveryError> restrict_to_current_user(const fs::path& path, bool is_dir) {
  auto fd = posix::open_private(path, is_dir ? Expect::Directory : Expect::File);
  if (!fd) return Err{streaming_error_of(fd.error())};
  return ok_status;
}

Status<StreamingRecoveryError> restrict_existing_file(const fs::path& path) {
  auto st = posix::lstat_path(path);
  if (!st) return Err{StreamingRecoveryError::io_errno(st.error())};
  if (!posix::is_plain_file(*st)) return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  return restrict_to_current_user(path, false);
}

Status<StreamingRecoveryError> replace_file_atomically(const fs::path& source, const fs::path& destination) {
  return from_fault(posix::rename_durably(source, destination));
}

Status<StreamingRecoveryError> rename_into_place(const fs::path& source, const fs::path& destination) {
  return replace_file_atomically(source, destination);
}

fs::path tmp_sibling(const fs::path& path) {
  fs::path out = path;
  out += ".tmp";
  return out;
}

Status<VaultFileError> write_file_securely(const fs::path& path, ByteView bytes) {
  const Err<VaultFileError> io{VaultFileError::Io};
  if (posix::has_embedded_nul(path)) return io;
  // 1. Whatever is at the target, links not followed, must be a plain file of this user: a link
  //    is refused whether it leads anywhere or not, and only a path where nothing is at all is
  //    created. An existing file is replaced whole below, so its owner is all that is checked.
  if (auto own = posix::lstat_path(path); own) {
    if (!posix::is_plain_file(*own) || own->st_uid != ::geteuid()) return io;
  } else if (own.error() != ENOENT) {
    return io;
  }
  // 2. A leftover temporary sibling goes first.
  const fs::path tmp = tmp_sibling(path);
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return io;
  // 3.-6. Exclusive create, full write, flush, made private through the same descriptor: the
  //    file just created is the file checked, without opening it again by name.
  struct stat written {};
  {
    auto fd = posix::create_exclusive(tmp);
    if (!fd) return io;
    if (!posix::write_all(fd->get(), bytes)) return io;
    if (::fsync(fd->get()) != 0) return io;
    if (::fstat(fd->get(), &written) != 0) return io;
    if (!posix::is_plain_file(written) || written.st_uid != ::geteuid()) return io;
    if (!posix::tighten(fd->get(), Expect::File, &written)) return io;
    if (!fd->close_checked()) return io;
  }
  // 7.-8. Moved into place; the path must then name that very file, still a plain file.
  if (!replace_file_atomically(tmp, path)) return io;
  auto placed = posix::lstat_path(path);
  if (!placed || !posix::is_plain_file(*placed) || placed->st_dev != written.st_dev ||
      placed->st_ino != written.st_ino) {
    return io;
  }
  return ok_status;
}

Result<Bytes, VaultFileError> read_file_securely(const fs::path& path) {
  auto fd = posix::open_private(path, Expect::File);
  if (!fd) return Err{VaultFileError::Io};
  auto bytes = posix::read_all(fd->get());
  if (!bytes) return Err{VaultFileError::Io};
  return std::move(*bytes);
}

namespace {

// Steps shared by hashing and copying: a plain file of this user, made private, read whole.
Result<Bytes, VaultError> read_checked_source(const fs::path& path) {
  auto st = posix::lstat_path(path);
  if (!st) return Err{VaultError(StreamingRecoveryError::io_errno(st.error()))};
  if (!posix::is_plain_file(*st)) return Err{VaultError(StreamingRecoveryError::Kind::Corrupt)};
  auto fd = posix::open_private(path, Expect::File);
  if (!fd) return Err{VaultError(streaming_error_of(fd.error()))};
  auto bytes = posix::read_all(fd->get());
  if (!bytes) return Err{VaultError(VaultFileError::Io)};
  return std::move(*bytes);
}

}  // namespace

Result<std::string, VaultError> file_sha256_hex(const fs::path& path) {
  auto bytes = read_checked_source(path);
  if (!bytes) return Err{std::move(bytes).error()};
  std::string digest = to_hex(sha256_digest(*bytes));
  OPENSSL_cleanse(bytes->data(), bytes->size());  // the device key file is hashed too
  return digest;
}

Status<VaultError> copy_file_securely(const fs::path& source, const fs::path& destination) {
  auto bytes = read_checked_source(source);
  if (!bytes) return Err{std::move(bytes).error()};
  Status<VaultError> result = ok_status;
  if (posix::stat_path(destination)) {
    result = Err{VaultError(VaultFileError::Io)};  // a copy never overwrites anything
  } else if (auto written = write_file_securely(destination, *bytes); !written) {
    result = Err{VaultError(written.error())};
  } else {
    auto back = read_file_securely(destination);
    if (!back || *back != *bytes) result = Err{VaultError(VaultFileError::Io)};
    if (back) OPENSSL_cleanse(back->data(), back->size());
  }
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return result;
}

void sync_parent_dir(const fs::path& path) { (void)posix::fsync_parent(path); }

Status<VaultFileError> erase_file(const fs::path& path) {
  auto st = posix::lstat_path(path);
  if (!st) {
    if (st.error() == ENOENT) return ok_status;
    return Err{VaultFileError::Io};
  }
  if (posix::is_plain_file(*st)) {
    // Best effort: a file that is not ours, or that we cannot open or write, is still deleted
    // below. Making it private first also gives the owner write access for the overwrite.
    auto fd = restrict_to_current_user(path, false) ? posix::open_checked(path, Expect::File, /*writable=*/true)
                                                     : Result<posix::UniqueFd, FileFault>(Err{FileFault::io(0, "")});
    if (fd) {
      const auto size = static_cast<std::size_t>(st->st_size);
      Bytes zeros(size, 0);
      std::size_t done = 0;
      while (done < size) {
        ssize_t n = ::pwrite(fd->get(), zeros.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      (void)::fsync(fd->get());
    }
  }
  if (posix::has_embedded_nul(path) || ::unlink(path.c_str()) != 0) return Err{VaultFileError::Io};
  sync_parent_dir(path);
  return ok_status;
}

crypto::Digest32 sha256_digest(ByteView bytes) { return crypto::sha256(bytes); }

Result<Json> json_from_slice_exact(ByteView bytes, bool refuse_duplicate_keys) {
  JsonParseOptions options;
  options.refuse_duplicate_keys = refuse_duplicate_keys;
  return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

}  // namespace velk::store
