// Serving embedded files: every file comes back whole with its content type, anything else is a
// 404, and every answer carries the content security policy.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell/assets/asset_table.hpp"

namespace velk::shell::embedded {
// Serves the embedded copy of the fixture directory and holds the answers against the same files
// read from disk while the test runs. The table and the directory must therefore stay in step: a
// file added, changed or removed on one side alone fails the first test. The other tests cover the
// path rules, the content types and the answer to damaged data, passing one fixed policy to each
// call.
std::span<const EmbeddedAsset> fixture_assets();
}

namespace velk::shell {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELK_SOURCE_DIR) / "tests/shell/fixture";
constexpr const char* kPolicy = "default-src 'self'; script-src 'self'";

// Binary mode keeps line endings as stored. A file that cannot be opened reads as empty instead of
// raising an error.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string header(const AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<missing>";
}

TEST(AssetTable, EveryFileOfTheDirectoryIsServedWholeWithItsType) {
  auto table = embedded::fixture_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table paths start with a slash and use forward slashes on every platform, so assets/icon.png
    // under the fixture is asked for as "/assets/icon.png".
    std::string path = "/" + fs::relative(entry.path(), kFixture).generic_string();
    AssetResponse r = serve_asset(table, path, kPolicy);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, read_bytes(entry.path())) << path;
    // The expected type comes from content_type_for itself, so this shows only that the response
    // uses it; the ContentTypes test pins the actual values.
    EXPECT_EQ(r.content_type, content_type_for(path)) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), kPolicy) << path;
  }
  // The loop shows that each file on disk is in the table; equal counts then rule out extra
  // entries.
  EXPECT_EQ(table.size(), files);
  // Stored compressed: the large, repetitive file shrinks.
  const EmbeddedAsset* big = find_asset(table, "/assets/big.json");
  ASSERT_NE(big, nullptr);
  // Multiplying avoids integer division: an original of 3000 bytes must compress to fewer than
  // 1000.
  EXPECT_LT(big->compressed_size * 3, big->original_size);
}

TEST(AssetTable, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/style-9f.css", "text/css"},
      {"/assets/nested/logo.svg", "image/svg+xml"},
      {"/assets/icon.png", "image/png"},
      {"/assets/big.json", "application/json"},
      {"/assets/empty.txt", "text/plain"},
      {"/assets/font.WOFF2", "font/woff2"},
      {"/assets/blob.bin", "application/octet-stream"},
      {"/assets/no-extension", "application/octet-stream"},
      {"/assets.js/file", "application/octet-stream"},
  };
  // The extension is matched without regard to case, and a dot in a directory name, as in
  // "/assets.js/file", does not count as one.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetTable, PageRootQueryAndFragmentServeTheIndex) {
  auto table = embedded::fixture_assets();
  Bytes index = read_bytes(kFixture / "index.html");
  for (const char* path : {"/", "", "/index.html", "/index.html?x=1", "/index.html#top", "/?a"}) {
    AssetResponse r = serve_asset(table, path, kPolicy);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "text/html") << path;
    EXPECT_EQ(r.body, index) << path;
  }
}

TEST(AssetTable, UnknownPathsAre404WithThePolicy) {
  auto table = embedded::fixture_assets();
  // Lookup takes the path literally: "/assets/../index.html" is not resolved to the index, and a
  // missing or doubled leading slash is not repaired.
  for (const char* path : {"/missing.js", "/assets/", "/assets", "/ASSETS/app-1a2b.js", "/assets/../index.html",
                           "index.html", "/assets/app-1a2b.js/", "//index.html", "/assets/nested/../icon.png"}) {
    AssetResponse r = serve_asset(table, path, kPolicy);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), kPolicy) << path;
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff") << path;
  }
  EXPECT_EQ(serve_asset({}, "/index.html", kPolicy).status, 404);
}

TEST(AssetTable, DamagedEntryIsAServerErrorNotGarbage) {
  auto table = embedded::fixture_assets();
  const EmbeddedAsset* good = find_asset(table, "/assets/big.json");
  ASSERT_NE(good, nullptr);
  EmbeddedAsset wrong_size = *good;
  wrong_size.original_size += 1;
  EmbeddedAsset truncated = *good;
  truncated.compressed_size /= 2;
  // One copy claims a byte more than its data unpacks to, the other ends halfway through its
  // compressed data. Status 500 instead of 404 shows that the entry was found and then failed.
  for (const EmbeddedAsset& bad : {wrong_size, truncated}) {
    EmbeddedAsset one[] = {bad};
    AssetResponse r = serve_asset(one, "/assets/big.json", kPolicy);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.body.empty());
  }
}

}  // namespace
}  // namespace velk::shell
