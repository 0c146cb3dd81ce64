#include "app/provider/blob_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "base/common/error_text.hpp"
#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/random.hpp"

namespace velk::provider {
namespace {

using posix::Expect;
using posix::FileFault;
using posix::UniqueFd;

bool is_lower_hex_name(std::string_view name) {
  return name.size() == 64 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The components of `blob_dir` below the provider directory, or nothing when it is not the
// provider directory or a path below it: relative, "." or "..", or another tree.
std::optional<std::vector<std::string>> components_below(const fs::path& provider_dir, std::string_view blob_dir) {
  const fs::path wanted(blob_dir);
  if (!wanted.is_absolute() || posix::has_embedded_nul(wanted)) return std::nullopt;
  std::vector<std::string> parts;
  for (const fs::path& part : wanted.relative_path()) {
    const std::string& name = part.native();
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) parts.push_back(name);  // a trailing "/" gives an empty last part
  }
  std::vector<std::string> base;
  for (const fs::path& part : provider_dir.relative_path())
    if (!part.native().empty()) base.push_back(part.native());
  if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return std::nullopt;
  return std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(base.size()), parts.end());
}

// Where opening the blob directory ended.
struct OpenedDir {
  UniqueFd fd;        // valid when the directory was opened
  bool missing = false;  // a component does not exist (and was not to be made)
};

std::string fault_text(const FileFault& fault) {
  return fault.refused() ? std::string(kOutsideText) : posix::os_message(fault);
}

// Opens (and with `create`, makes 0700) the provider directory and then each component below it,
// never following a link. A link, a file or a foreign directory on the way is "outside".
Result<OpenedDir> open_blob_dir(const fs::path& provider_dir, std::string_view blob_dir, bool create) {
  auto below = components_below(provider_dir, blob_dir);
  if (!below) return err(kOutsideText);
  OpenedDir out;
  if (create) {
    auto top = posix::make_private_directory(provider_dir);
    if (!top) return err(fault_text(top.error()));
    out.fd = std::move(*top);
  } else {
    auto top = posix::open_checked(provider_dir, Expect::Directory);
    if (!top) {
      if (!top.error().refused() && top.error().error == ENOENT) {
        out.missing = true;
        return out;
      }
      return err(fault_text(top.error()));
    }
    out.fd = std::move(*top);
  }
  for (const std::string& name : *below) {
    auto next = posix::open_checked_at(out.fd.get(), name, Expect::Directory);
    if (!next && !next.error().refused() && next.error().error == ENOENT) {
      if (!create) {
        out.fd.reset();
        out.missing = true;
        return out;
      }
      if (::mkdirat(out.fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error_text(errno));
      next = posix::open_checked_at(out.fd.get(), name, Expect::Directory);
    }
    if (!next) return err(fault_text(next.error()));
    out.fd = std::move(*next);
  }
  return out;
}

// The blob file under `cid` in the open directory: its bytes, nothing when no regular file of
// ours is there (missing, a link, a directory), or the operating system's text.
Result<std::optional<Bytes>> read_blob_file(int dir_fd, const std::string& cid) {
  auto file = posix::open_checked_at(dir_fd, cid, Expect::File);
  if (!file) {
    if (file.error().refused() || file.error().error == ENOENT) return std::optional<Bytes>{};
    return err(posix::os_message(file.error()));
  }
  auto body = posix::read_all(file->get());
  if (!body) return err(posix::os_message(body.error()));
  return std::optional<Bytes>(std::move(*body));
}

std::string temp_name(const std::string& cid) {
  std::array<std::uint8_t, 8> random{};
  if (!crypto::random_bytes(random)) return {};
  return kTempPrefix + cid + "." + to_hex(random);
}

// Writes `body` under a fresh temporary name, flushes it and renames it over `cid`; the
// temporary file is removed on every failure before the rename.
Status<> write_blob_file(int dir_fd, const std::string& cid, ByteView body) {
  std::string name;
  UniqueFd file;
  for (int attempt = 0; attempt < kTempAttempts && !file.valid(); ++attempt) {
    name = temp_name(cid);
    if (name.empty()) continue;
    auto created = posix::create_exclusive_at(dir_fd, name);
    if (created) {
      file = std::move(*created);
    } else if (created.error().error != EEXIST) {
      return err(posix::os_message(created.error()));
    }
  }
  if (!file.valid()) return err(kNoTemporaryText);
  auto fail = [&](std::string text) -> Status<> {
    file.reset();
    ::unlinkat(dir_fd, name.c_str(), 0);
    return err(std::move(text));
  };
  if (auto written = posix::write_all(file.get(), body); !written) return fail(posix::os_message(written.error()));
  if (::fsync(file.get()) != 0) return fail(os_error_text(errno));
  if (auto closed = file.close_checked(); !closed) return fail(posix::os_message(closed.error()));
  if (auto moved = posix::rename_durably_at(dir_fd, name, dir_fd, cid); !moved) return fail(posix::os_message(moved.error()));
  return ok_status;
}

// The path as UTF-8 text, each byte that starts no valid character replaced by U+FFFD.
std::string path_text(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const auto lead = static_cast<unsigned char>(path[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view character = std::string_view(path).substr(i, length);
    if (lead < 0x80 || is_valid_utf8(character)) {
      out += character;
      i += character.size();
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> canonical_cid(std::string_view text) {
  std::string cid(trim_unicode_white_space(text));
  std::transform(cid.begin(), cid.end(), cid.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (cid.starts_with("sha256:")) cid.erase(0, 7);
  if (!is_lower_hex_name(cid)) return std::nullopt;
  return cid;
}

std::string base64_fault_text(const Base64Fault& fault) {
  switch (fault.kind) {
    case Base64Fault::Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(fault.byte) + ", offset " + std::to_string(fault.offset) + ".";
    case Base64Fault::Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(fault.count);
    case Base64Fault::Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(fault.byte) + ", offset " + std::to_string(fault.offset) + ".";
    case Base64Fault::Kind::InvalidPadding:
      break;
  }
  return "Invalid padding";
}

Result<fs::path> provider_directory(const app::Services& services) {
  auto data = services.app_data_dir();
  if (!data) return err(std::move(data).error());
  return *data / kProviderDirName;
}

Result<std::string> prepare_provider_dir(const app::Services& services) {
  auto dir = provider_directory(services);
  if (!dir) return err(std::move(dir).error());
  auto made = posix::make_private_directory(*dir);
  if (!made) return err(posix::os_message(made.error()));
  return path_text(dir->string());
}

Result<Bytes> load_blob(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid_text) {
  auto cid = canonical_cid(cid_text);
  if (!cid) return err(kBadCidText);
  auto dir = open_blob_dir(provider_dir, blob_dir, false);
  if (!dir) return err(std::move(dir).error());
  if (dir->missing) return err(kAbsentText);
  auto body = read_blob_file(dir->fd.get(), *cid);
  if (!body) return err(std::move(body).error());
  if (!*body) return err(kAbsentText);
  return std::move(**body);
}

Result<Bytes> read_blob_range(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid,
                              std::uint64_t offset, std::uint64_t len) {
  auto body = load_blob(provider_dir, blob_dir, cid);
  if (!body) return err(std::move(body).error());
  const std::uint64_t size = body->size();
  if (offset >= size) return Bytes{};
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - offset;
  const std::uint64_t end = std::min(len > room ? std::numeric_limits<std::uint64_t>::max() : offset + len, size);
  return Bytes(body->begin() + static_cast<std::ptrdiff_t>(offset), body->begin() + static_cast<std::ptrdiff_t>(end));
}

Result<std::uint64_t> store_blob(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid_text,
                                 std::string_view data_b64) {
  auto body = decode_base64(data_b64);
  if (!body) return err(base64_fault_text(body.error()));
  auto cid = canonical_cid(cid_text);
  if (!cid) return err(kBadCidText);
  const std::string digest = crypto::sha256_hex(*body);
  if (digest != *cid) return err(kHashMismatchPrefix + digest);

  auto dir = open_blob_dir(provider_dir, blob_dir, true);
  if (!dir) return err(std::move(dir).error());
  const int dir_fd = dir->fd.get();
  // A blob already here is kept only when it still hashes to its name.
  auto existing = read_blob_file(dir_fd, *cid);
  if (!existing) return err(std::move(existing).error());
  if (*existing && crypto::sha256_hex(**existing) == *cid) return static_cast<std::uint64_t>((*existing)->size());

  if (auto written = write_blob_file(dir_fd, *cid, *body); !written) return err(std::move(written).error());
  auto stored = read_blob_file(dir_fd, *cid);
  if (!stored) return err(std::move(stored).error());
  if (!*stored || crypto::sha256_hex(**stored) != *cid) return err(kStoredMismatchText);
  return static_cast<std::uint64_t>(body->size());
}

Result<std::vector<ProviderBlob>> list_blobs(const fs::path& provider_dir, std::string_view blob_dir) {
  auto dir = open_blob_dir(provider_dir, blob_dir, false);
  if (!dir) return err(std::move(dir).error());
  std::vector<ProviderBlob> blobs;
  if (dir->missing) return blobs;
  // The listing stream takes a descriptor of its own; ours stays for fstatat.
  const int list_fd = ::fcntl(dir->fd.get(), F_DUPFD_CLOEXEC, 0);
  if (list_fd < 0) return err(os_error_text(errno));
  DIR* stream = ::fdopendir(list_fd);
  if (stream == nullptr) {
    const int error = errno;
    ::close(list_fd);
    return err(os_error_text(error));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, &::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) return err(os_error_text(errno));
      break;
    }
    const std::string_view name(entry->d_name);
    if (!is_lower_hex_name(name)) continue;
    auto st = posix::lstat_at(dir->fd.get(), std::string(name));
    if (!st) {
      if (st.error() == ENOENT) continue;  // gone since the listing named it
      return err(os_error_text(st.error()));
    }
    if (!posix::is_plain_file(*st)) continue;
    blobs.push_back({"sha256:" + std::string(name), static_cast<std::uint64_t>(st->st_size)});
  }
  std::stable_sort(blobs.begin(), blobs.end(), [](const ProviderBlob& a, const ProviderBlob& b) { return a.cid < b.cid; });
  return blobs;
}

std::string write_blob_list(const std::vector<ProviderBlob>& blobs) {
  std::string out = "[";
  for (const ProviderBlob& blob : blobs) {
    if (out.size() > 1) out += ',';
    out += kProviderBlob.write_text(blob);
  }
  return out + "]";
}

}  // namespace velk::provider
