#pragma once
// The provider's blob store: a flat directory of content-addressed files, each named by the 64
// lower-case hex digits of the SHA-256 of its body. The directory listing is the whole state.
//
// Every blob directory lies in the provider directory ("provider-blobs" under the application
// data directory) or below it: an absolute path without "." or "..", opened one component at a
// time without following a link, and every blob file is opened or created relative to it; a
// directory made on the way is flushed into its parent. A store writes a uniquely named temporary
// file, flushes it, renames it over the content id, flushes the directory and reads the blob back
// before it answers, so an answered blob is on disk whole and verified. A store and a listing
// remove the temporary files that killed stores left behind. Bodies pass a piece at a time: a
// store holds no whole copy of the body beside its base64 text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/services.hpp"
#include "app/provider/merkle.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/record/record.hpp"

namespace velk::provider {

namespace fs = std::filesystem;

inline constexpr const char* kProviderDirName = "provider-blobs";
inline constexpr const char* kBadCidText = "bad cid";
inline constexpr const char* kAbsentText = "absent";
inline constexpr const char* kHashMismatchPrefix = "hash mismatch: body sha256=";
inline constexpr const char* kOutsideText = "blob directory is outside the provider directory";
inline constexpr const char* kFileNotFolderText = "blob directory path names a file, not a folder";
inline constexpr const char* kProviderDirNotTextText =
    "the provider directory's path is not UTF-8 text (see HOME and XDG_DATA_HOME)";
inline constexpr const char* kStoredMismatchText = "stored blob does not match its content id";
// A proof's refusal of a stored blob whose bytes no longer hash to its name.
inline constexpr const char* kStoredBlobChangedText = "stored blob no longer matches its content id";
inline constexpr const char* kNoTemporaryText = "could not allocate a temporary blob file";
inline constexpr const char* kTempPrefix = ".put-";
inline constexpr int kTempAttempts = 16;
// A store decodes and writes a body this many bytes at a time.
inline constexpr std::size_t kStreamPiece = std::size_t{1} << 20;
// A stored blob is read back (a store's check, a proof's hashing) this many bytes at a time, a
// whole number of chunks: small enough that a piece is hashed while it is still in the cache.
inline constexpr std::size_t kReadPiece = std::size_t{128} << 10;

struct ProviderBlob {
  std::string cid;  // "sha256:" + the file name
  std::uint64_t size = 0;
  bool operator==(const ProviderBlob&) const = default;
};
inline constexpr auto kProviderBlob = record::define<ProviderBlob>(
    "ProviderBlob", record::required("cid", &ProviderBlob::cid), record::required("size", &ProviderBlob::size));

// White space trimmed at both ends, lower-cased, one "sha256:" dropped; then exactly 64 hex
// digits, or nothing.
std::optional<std::string> canonical_cid(std::string_view text);

// The base64 decoder's refusal in the store's words ("Invalid symbol 45, offset 2." ...).
std::string base64_fault_text(const Base64Fault& fault);

// "<app data>/provider-blobs", with "." and ".." resolved; "unknown path" when there is no
// application data directory, and a refusal when the path is not UTF-8 text (the page could not
// name it back).
Result<fs::path> provider_directory(const app::Services& services);

// The provider directory, made 0700 with its missing parents; its path as text.
Result<std::string> prepare_provider_dir(const app::Services& services);

// A stored blob's length and leaf hashes, read a piece at a time as a store checks a body, with a
// reader of its bytes that keeps the file open; "bad cid", "absent", the operating system's text,
// or kStoredBlobChangedText when the bytes read no longer hash to the content id.
Result<BlobChunks> read_blob_chunks(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid);

// Bytes [offset, min(offset + len, size)) of a stored blob (the sum saturates); empty when the
// offset is at or past the end. Only the range is read.
Result<Bytes> read_blob_range(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid,
                              std::uint64_t offset, std::uint64_t len);

// Decodes `data_b64`, checks it against `cid`, and stores it durably unless a verified copy is
// there already; the blob's size.
Result<std::uint64_t> store_blob(const fs::path& provider_dir, std::string_view blob_dir, std::string_view cid,
                                 std::string_view data_b64);

// The regular files named by exactly 64 lower-case hex digits, sorted by cid; [] when the
// directory does not exist. Stale temporary files are removed first.
Result<std::vector<ProviderBlob>> list_blobs(const fs::path& provider_dir, std::string_view blob_dir);

// The compact JSON array of the listing, keys "cid" then "size".
std::string write_blob_list(const std::vector<ProviderBlob>& blobs);

}  // namespace velk::provider
