/*
 * Answers the page's requests from files compiled into the executable. serve_asset strips the
 * request path, looks it up with find_asset, unpacks the entry with decompress_asset and labels it
 * through content_type_for. Nothing is cached, so each request for a file decompresses it anew.
 * The lookup relies on the table being sorted by path in byte order.
 */
#include "platform/shell/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace velk::shell {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  // A missing path lands on its next neighbour: with "/a.js" and "/c.js" in the table, "/b.js"
  // finds "/c.js", hence the second comparison.
  if (it == table.end() || std::string_view(it->path) != path) return nullptr;
  return &*it;
}

Result<Bytes> decompress_asset(const EmbeddedAsset& asset) {
  Bytes out(asset.original_size);
  // Goes in as the buffer's capacity and comes back as the bytes written. Longer output fails in
  // the decoder; shorter output succeeds, and only the size comparison catches it.
  std::size_t size = out.size();
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size, out.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size) {
    return err("embedded file " + std::string(asset.path) + " does not decode");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},          {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},            {".json", "application/json"},  {".svg", "image/svg+xml"},
      {".png", "image/png"},           {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},           {".webp", "image/webp"},        {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},          {".woff2", "font/woff2"},       {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},   {".txt", "text/plain"},         {".map", "application/json"},
  };
  // Only the last segment counts: "/v1.2/readme" has no extension, and "/a.js.map" gives ".map".
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const auto& t : kTypes) {
      // Equal sizes keep std::equal inside t.ext. Only the request's letters are lowered, so
      // kTypes must stay lower case.
      if (t.ext.size() == ext.size() &&
          std::equal(ext.begin(), ext.end(), t.ext.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
          })) {
        return t.type;
      }
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                          std::string_view content_security_policy) {
  // Without "?" or "#" the search gives npos, which keeps the whole path.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";

  AssetResponse response;
  // Set before the lookup so that the early 404 and 500 returns carry both headers.
  response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  const EmbeddedAsset* asset = find_asset(table, path);
  if (!asset) {
    response.content_type = "text/plain";
    return response;
  }
  auto body = decompress_asset(*asset);
  if (!body) {
    response.status = 500;
    response.reason = "Internal Server Error";
    response.content_type = "text/plain";
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.content_type = std::string(content_type_for(path));
  response.body = std::move(*body);
  return response;
}

}  // namespace velk::shell
