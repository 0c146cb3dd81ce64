#include "app/provider/blob_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "app/provider/merkle.hpp"
#include "base/common/error_text.hpp"
#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "base/files/temporaries.hpp"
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

// The refusal of `name` in the open directory `dir_fd` (AT_FDCWD for an absolute path): a plain
// file where a folder was wanted says so; a link or a foreign directory is "outside".
std::string refusal_text(int dir_fd, const fs::path& name, const FileFault& fault) {
  if (fault.refused()) {
    auto st = posix::lstat_at(dir_fd, name);
    if (st && S_ISREG(st->st_mode)) return kFileNotFolderText;
  }
  return fault_text(fault);
}

// Opens (and with `create`, makes 0700) the provider directory and then each component below it,
// never following a link. A link, a file or a foreign directory on the way is "outside".
Result<OpenedDir> open_blob_dir(const fs::path& provider_dir, std::string_view blob_dir, bool create) {
  auto below = components_below(provider_dir, blob_dir);
  if (!below) return err(kOutsideText);
  OpenedDir out;
  if (create) {
    auto top = posix::make_private_directory(provider_dir);
    if (!top) return err(refusal_text(AT_FDCWD, provider_dir, top.error()));
    out.fd = std::move(*top);
  } else {
    auto top = posix::open_checked(provider_dir, Expect::Directory);
    if (!top) {
      if (!top.error().refused() && top.error().error == ENOENT) {
        out.missing = true;
        return out;
      }
      return err(refusal_text(AT_FDCWD, provider_dir, top.error()));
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
      // A directory made here is flushed into its parent before anything is stored in it.
      if (::mkdirat(out.fd.get(), name.c_str(), 0700) == 0) {
        if (auto flushed = posix::fsync_directory(out.fd.get()); !flushed)
          return err(posix::os_message(flushed.error()));
      } else if (errno != EEXIST) {
        return err(os_error_text(errno));
      }
      next = posix::open_checked_at(out.fd.get(), name, Expect::Directory);
    }
    if (!next) return err(refusal_text(out.fd.get(), name, next.error()));
    out.fd = std::move(*next);
  }
  return out;
}

// The open blob file under `cid`: nothing when no regular file of ours is there (missing, a
// link, a directory), or the operating system's text.
Result<std::optional<UniqueFd>> open_blob_file(int dir_fd, const std::string& cid, struct stat* st = nullptr) {
  auto file = posix::open_checked_at(dir_fd, cid, Expect::File, false, st);
  if (!file) {
    if (file.error().refused() || file.error().error == ENOENT) return std::optional<UniqueFd>{};
    return err(posix::os_message(file.error()));
  }
  return std::optional<UniqueFd>(std::move(*file));
}

// Reads into `buffer` from `offset` until it is full or the file ends: the bytes read.
Result<std::size_t> read_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Reads the open file from its start to its end a piece at a time, handing each piece to `sink`
// (every piece but the last is kReadPiece bytes long); the bytes read. A body is never held whole.
template <class Sink>
Result<std::uint64_t> read_in_pieces(int fd, Sink sink) {
  Bytes buffer(kReadPiece);
  std::uint64_t size = 0;
  for (;;) {
    auto got = read_at(fd, buffer, size);
    if (!got) return err(std::move(got).error());
    if (*got == 0) break;
    sink(ByteView(buffer).first(*got));
    size += *got;
  }
  return size;
}

// The blob file under `cid`, read a piece at a time: its size and the hex SHA-256 of its bytes,
// or nothing when no regular file of ours is there.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256_hex;
};
Result<std::optional<FileDigest>> digest_blob_file(int dir_fd, const std::string& cid) {
  auto file = open_blob_file(dir_fd, cid);
  if (!file) return err(std::move(file).error());
  if (!*file) return std::optional<FileDigest>{};
  crypto::Sha256 sha;
  auto size = read_in_pieces((*file)->get(), [&sha](ByteView piece) { sha.update(piece); });
  if (!size) return err(std::move(size).error());
  return std::optional<FileDigest>(FileDigest{*size, to_hex(sha.finish())});
}

// The stored blob under `cid_text`, open for reading: "bad cid", "absent" (no regular file of ours
// under that name) or the operating system's text.
Result<UniqueFd> open_stored_blob(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid_text,
                                  struct stat* st = nullptr) {
  auto cid = canonical_cid(cid_text);
  if (!cid) return err(kBadCidText);
  auto dir = open_blob_dir(provider_dir, blob_dir, false);
  if (!dir) return err(std::move(dir).error());
  if (dir->missing) return err(kAbsentText);
  auto file = open_blob_file(dir->fd.get(), *cid, st);
  if (!file) return err(std::move(file).error());
  if (!*file) return err(kAbsentText);
  return std::move(**file);
}

// Decodes `data_b64` a piece at a time, handing each piece's bytes to `sink`; a refusal is the
// strict decoder's for the whole text. The pieces together are the whole body, which is never
// held whole.
template <class Sink>
Result<std::uint64_t> decode_in_pieces(std::string_view data_b64, Sink sink) {
  // Whole groups of four characters: three bytes each.
  constexpr std::size_t kTextPiece = kStreamPiece / 3 * 4;
  Bytes buffer(kStreamPiece);
  std::uint64_t total = 0;
  std::size_t at = 0;
  do {
    const std::string_view piece = data_b64.substr(at, kTextPiece);
    const bool last = at + piece.size() == data_b64.size();
    auto got = decode_base64_into(piece, buffer);
    // Only the last piece may end in padding, which makes it shorter.
    if (!got || (!last && *got != piece.size() / 4 * 3))
      return err(base64_fault_text(base64_fault(data_b64).value_or(Base64Fault{})));
    if (auto taken = sink(ByteView(buffer).first(*got)); !taken) return err(std::move(taken).error());
    total += *got;
    at += piece.size();
  } while (at < data_b64.size());
  return total;
}

// ".put-", a content id, "." and 16 lower-case hex digits: the form write_blob_file gives its
// temporary files, and the only names its sweep of stale temporaries removes.
bool is_temp_name(std::string_view name) {
  const std::size_t prefix = std::string_view(kTempPrefix).size();
  if (name.size() != prefix + 64 + 1 + 16 || !name.starts_with(kTempPrefix) || name[prefix + 64] != '.') return false;
  const std::string_view suffix = name.substr(prefix + 65);
  return is_lower_hex_name(name.substr(prefix, 64)) &&
         std::all_of(suffix.begin(), suffix.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string temp_name(const std::string& cid) {
  std::array<std::uint8_t, 8> random{};
  if (!crypto::random_bytes(random)) return {};
  return kTempPrefix + cid + "." + to_hex(random);
}

// Writes the body that `write` produces under a fresh temporary name, flushes it and renames it
// over `cid`; the temporary file is removed on every failure before the rename. The file is locked
// from its creation until the rename has landed, so no sweep takes it for a dead store's.
template <class Write>
Status<> write_blob_file(int dir_fd, const std::string& cid, Write write) {
  std::string name;
  UniqueFd file;
  // Held from the temporary's creation until the rename has landed.
  UniqueFd lock;
  for (int attempt = 0; attempt < kTempAttempts && !lock.valid(); ++attempt) {
    name = temp_name(cid);
    if (name.empty()) continue;
    auto created = posix::create_locked_temporary(dir_fd, name);
    if (!created) return err(posix::os_message(created.error()));
    if (!*created) continue;
    file = std::move((*created)->file);
    lock = std::move((*created)->lock);
  }
  if (!lock.valid()) return err(kNoTemporaryText);
  auto fail = [&](std::string text) -> Status<> {
    file.reset();
    ::unlinkat(dir_fd, name.c_str(), 0);
    return err(std::move(text));
  };
  if (auto written = write(file.get()); !written) return fail(std::move(written).error());
  if (::fsync(file.get()) != 0) return fail(os_error_text(errno));
  if (auto closed = file.close_checked(); !closed) return fail(posix::os_message(closed.error()));
  if (auto moved = posix::rename_durably_at(dir_fd, name, dir_fd, cid); !moved) return fail(posix::os_message(moved.error()));
  return ok_status;
}

// True when the path holds a "." or ".." component.
bool has_dot_components(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == "." || part == ".."; });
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
  fs::path dir = *data / kProviderDirName;
  // The page names blob directories by this path's text and the commands compare them component
  // by component: "." and ".." (from HOME or XDG_DATA_HOME) are resolved here once, and a path
  // that is not text cannot be named at all.
  if (has_dot_components(dir)) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(dir, error);
    if (error) return err(error.message());
    dir = std::move(resolved);
  }
  if (!is_valid_utf8(dir.native())) return err(kProviderDirNotTextText);
  return dir;
}

Result<std::string> prepare_provider_dir(const app::Services& services) {
  auto dir = provider_directory(services);
  if (!dir) return err(std::move(dir).error());
  auto made = posix::make_private_directory(*dir);
  if (!made) return err(refusal_text(AT_FDCWD, *dir, made.error()));
  return dir->string();
}

Result<BlobChunks> read_blob_chunks(const fs::path& provider_dir, std::string_view blob_dir,
                                    std::string_view cid_text) {
  struct stat st {};
  auto opened = open_stored_blob(provider_dir, blob_dir, cid_text, &st);
  if (!opened) return err(std::move(opened).error());
  auto file = std::make_shared<UniqueFd>(std::move(*opened));
  BlobChunks out;
  out.leaves.reserve((static_cast<std::uint64_t>(st.st_size) + kChunkSize - 1) / kChunkSize);
  // The content is hashed on the same pass as its leaves: a blob changed or rotten on disk would
  // otherwise be proved with a root that its content id does not commit to.
  crypto::Sha256 content;
  auto size = read_in_pieces(file->get(), [&out, &content](ByteView piece) {
    content.update(piece);
    append_chunk_leaf_hashes(piece, out.leaves);
  });
  if (!size) return err(std::move(size).error());
  if (to_hex(content.finish()) != canonical_cid(cid_text)) return err(kStoredBlobChangedText);
  out.size = *size;
  out.read = [file](std::uint64_t offset, std::size_t length) -> Result<Bytes> {
    Bytes bytes(length);
    auto got = read_at(file->get(), bytes, offset);
    if (!got) return err(std::move(got).error());
    bytes.resize(*got);
    return bytes;
  };
  return out;
}

Result<Bytes> read_blob_range(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid_text,
                              std::uint64_t offset, std::uint64_t len) {
  struct stat st {};
  auto file = open_stored_blob(provider_dir, blob_dir, cid_text, &st);
  if (!file) return err(std::move(file).error());
  // Only the range is read: its end is the smaller of offset + len (saturating) and the size.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= size) return Bytes{};
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - offset;
  const std::uint64_t end = std::min(len > room ? std::numeric_limits<std::uint64_t>::max() : offset + len, size);
  Bytes out(static_cast<std::size_t>(end - offset));
  auto got = read_at(file->get(), out, offset);
  if (!got) return err(std::move(got).error());
  out.resize(*got);  // the file shrank meanwhile
  return out;
}

Result<std::uint64_t> store_blob(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid_text,
                                 std::string_view data_b64) {
  const struct timespec started = posix::now_for_files();
  // The body is decoded twice, a piece at a time, and never held whole: once to check it against
  // the content id before anything is touched, once into the file.
  crypto::Sha256 sha;
  auto size = decode_in_pieces(data_b64, [&](ByteView piece) -> Status<> {
    sha.update(piece);
    return ok_status;
  });
  if (!size) return err(std::move(size).error());
  auto cid = canonical_cid(cid_text);
  if (!cid) return err(kBadCidText);
  const std::string digest = to_hex(sha.finish());
  if (digest != *cid) return err(kHashMismatchPrefix + digest);

  auto dir = open_blob_dir(provider_dir, blob_dir, true);
  if (!dir) return err(std::move(dir).error());
  const int dir_fd = dir->fd.get();
  posix::remove_stale_temporaries(dir_fd, started, is_temp_name);
  // A blob already here is kept only when it still hashes to its name.
  auto existing = digest_blob_file(dir_fd, *cid);
  if (!existing) return err(std::move(existing).error());
  if (*existing && (*existing)->sha256_hex == *cid) return (*existing)->size;

  auto written = write_blob_file(dir_fd, *cid, [&](int fd) -> Result<std::uint64_t> {
    return decode_in_pieces(data_b64, [fd](ByteView piece) -> Status<> {
      if (auto put = posix::write_all(fd, piece); !put) return err(posix::os_message(put.error()));
      return ok_status;
    });
  });
  if (!written) return err(std::move(written).error());
  auto stored = digest_blob_file(dir_fd, *cid);
  if (!stored) return err(std::move(stored).error());
  if (!*stored || (*stored)->sha256_hex != *cid) return err(kStoredMismatchText);
  return *size;
}

Result<std::vector<ProviderBlob>> list_blobs(const fs::path& provider_dir, std::string_view blob_dir) {
  const struct timespec started = posix::now_for_files();
  auto dir = open_blob_dir(provider_dir, blob_dir, false);
  if (!dir) return err(std::move(dir).error());
  std::vector<ProviderBlob> blobs;
  if (dir->missing) return blobs;
  posix::remove_stale_temporaries(dir->fd.get(), started, is_temp_name);
  auto listed = posix::for_each_entry(dir->fd.get(), [&](std::string_view name) -> Status<> {
    if (!is_lower_hex_name(name)) return ok_status;
    auto st = posix::lstat_at(dir->fd.get(), std::string(name));
    if (!st) {
      if (st.error() == ENOENT) return ok_status;  // gone since the listing named it
      return err(os_error_text(st.error()));
    }
    if (posix::is_plain_file(*st))
      blobs.push_back({"sha256:" + std::string(name), static_cast<std::uint64_t>(st->st_size)});
    return ok_status;
  });
  if (!listed) return err(std::move(listed).error());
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
