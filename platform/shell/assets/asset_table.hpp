#pragma once
// The page's files as they live in the executable: Brotli-compressed, sorted by path. The
// tables are generated at build time (cmake/EmbedAssets.cmake) and served decompressed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"

namespace velk::shell {

struct EmbeddedAsset {
  const char* path;                // "/index.html", "/assets/index-3f2a.js"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

// The entry for an exact path (binary search; the table is sorted by path).
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The file's bytes, decompressed; an error when the stored bytes do not decode to exactly
// `original_size` bytes.
Result<Bytes> decompress_asset(const EmbeddedAsset& asset);

// The content type served for a path, from its extension ("application/octet-stream" when
// the extension is unknown).
std::string_view content_type_for(std::string_view path);

struct AssetResponse {
  int status = 404;
  std::string reason = "Not Found";
  std::string content_type;
  Bytes body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Serves one request path of the page ("/", "/index.html?x" and "/index.html#y" all give the
// page). Every answer, a missing file included, carries the content security policy.
AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                          std::string_view content_security_policy);

}  // namespace velk::shell
