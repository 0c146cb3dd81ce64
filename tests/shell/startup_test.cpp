// Start-up: the setup hook on a fresh data directory, and the real executable under Xvfb
// showing the page, which calls vault_status first.

#ifdef VELK_WALLET_EXE

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell/assets/page_assets.hpp"
#include "platform/shell/shell.hpp"
#include "startup/run_app.hpp"
#include "app/core/wallet_state.hpp"
#include "tests/support/files.hpp"
#include "vault/lifecycle/replacement.hpp"

namespace velk::shell {
namespace {

using test_files::read_text;
using test_files::TempDir;

namespace fs = std::filesystem;

// Follows symbolic links, because it uses stat and not lstat. A path that cannot be read gives 0,
// which matches none of the modes expected below, so a missing directory fails its check. The mask
// 07777 keeps the setuid, setgid and sticky bits too, so a comparison with 0700 also demands that
// those are clear.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777u;
}

TEST(StartupThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  // Stays 0 if the attributes cannot be read, so the size check at the end fails instead of
  // passing unmeasured.
  std::size_t stack = 0;
  pthread_t self = ::pthread_self();
  bool other_thread = false;
  // The lambda writes to locals by reference and they are read straight after the call, so this
  // depends on the startup thread having finished by the time the call returns.
  ASSERT_TRUE(startup::run_on_startup_thread([&] {
    other_thread = !::pthread_equal(::pthread_self(), self);
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
      ::pthread_attr_getstacksize(&attr, &stack);
      ::pthread_attr_destroy(&attr);
    }
  }));
  EXPECT_TRUE(other_thread);
  // A lower bound of 8388608 bytes, since the system may give a thread more than was asked for.
  EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
}

TEST(SetupHook, FreshDirectoryIsCreatedPrivateAndStateStartsLocked) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // Neither "share" nor the directory below it exists yet, so setup has to create the missing
  // parent as well.
  const fs::path dir = tmp.path() / "share" / "org.uvelk.wallet";
  app::StateRegistry registry;
  auto setup = startup::setup_app(app::services_at(dir), registry);
  ASSERT_TRUE(setup.ok()) << setup.error();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  auto state = registry.wallet_state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->vault_path(), dir / "vault.json");
  EXPECT_FALSE(state->session_open());
  EXPECT_EQ(state->session_epoch(), 0u);
  // The state knows where the vault will be, but setup must not create the file itself.
  EXPECT_FALSE(fs::exists(dir / "vault.json"));
}

TEST(SetupHook, ExistingDirectoryIsTightened) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "org.uvelk.wallet";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0750);
  // The directory starts as 0750, so group read and search access must be gone after setup,
  // leaving 0700.
  app::StateRegistry registry;
  ASSERT_TRUE(startup::setup_app(app::services_at(dir), registry).ok());
  EXPECT_EQ(mode_of(dir), 0700u);
}

// A data directory that is a link, or that another user owns, stops the start with the reason;
// nothing behind the link or in the other user's directory is touched.
TEST(SetupHook, DirectoryThatIsNotPrivateToThisUserStopsTheStart) {
  TempDir tmp;
  const fs::path elsewhere = tmp.path() / "elsewhere";
  const fs::path linked = tmp.path() / "linked";
  fs::create_directory(elsewhere);
  // The link leads to a real directory of this user, so a check that only followed the link would
  // find nothing to refuse.
  fs::create_directory_symlink(elsewhere, linked);
  app::StateRegistry registry;
  auto setup = startup::setup_app(app::services_at(linked), registry);
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error(), "refusing to start: the application data directory " + linked.string() + " is a symbolic link");
  EXPECT_EQ(registry.wallet_state(), nullptr);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // For an ordinary user the test ends here and passes on the symbolic link half alone.
  if (::geteuid() != 0) return;  // only root can give a directory to another user
  const fs::path theirs = tmp.path() / "theirs";
  fs::create_directory(theirs);
  // Set explicitly because the umask cuts down the mode given by create_directory. Finding 0777
  // again at the end then shows that the refused directory was not tightened.
  ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  // The registry is reused, which works because the first refusal left it empty.
  setup = startup::setup_app(app::services_at(theirs), registry);
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error(), "refusing to start: the application data directory " + theirs.string() + " is owned by another user");
  EXPECT_EQ(registry.wallet_state(), nullptr);
  EXPECT_EQ(mode_of(theirs), 0777u);
  EXPECT_TRUE(fs::is_empty(theirs));
}

TEST(SetupHook, FailedRecoveryRegistersNoState) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "org.uvelk.wallet";
  fs::create_directory(dir);
  auto paths = lifecycle::replacement_paths(dir / "vault.json");
  ASSERT_TRUE(paths.ok());
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // setup looks for a journal.
  std::ofstream(paths->journal) << "not a journal";
  app::StateRegistry registry;
  auto setup = startup::setup_app(app::services_at(dir), registry);
  ASSERT_FALSE(setup.ok());
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that leaves the detailed reason free to vary.
  EXPECT_EQ(setup.error().rfind("vault lifecycle recovery failed: ", 0), 0u) << setup.error();
  EXPECT_EQ(registry.wallet_state(), nullptr);
}

TEST(EmbeddedPage, IndexLoadsOnlyFilesOfItsOwn) {
  auto table = embedded::page_assets();
  const EmbeddedAsset* index = find_asset(table, "/index.html");
  ASSERT_NE(index, nullptr);
  auto html = decompress_asset(*index);
  ASSERT_TRUE(html.ok());
  std::string text(html->begin(), html->end());
  EXPECT_NE(text.find("<title>VELK wallet</title>"), std::string::npos);
  // Every script is a file of the table (the release policy refuses inline scripts).
  std::size_t scripts = 0;
  // Closing tags are not counted, because "</script" does not contain "<script".
  for (std::size_t at = text.find("<script"); at != std::string::npos; at = text.find("<script", at + 1)) {
    ++scripts;
    std::size_t end = text.find('>', at);
    std::string tag = text.substr(at, end - at);
    std::size_t src = tag.find("src=\"");
    ASSERT_NE(src, std::string::npos) << tag;
    // The 5 skips src=" itself. For <script src="/a.js" the attribute is at 8, the path starts at
    // 13 and the closing quote is at 18, so the length is 18 - 8 - 5 = 5, giving /a.js.
    std::string path = tag.substr(src + 5, tag.find('"', src + 5) - src - 5);
    EXPECT_NE(find_asset(table, path), nullptr) << path;
    // The closing tag must follow at once; even a space or line break between the tags fails.
    EXPECT_EQ(text.compare(end + 1, 9, "</script>"), 0) << "script with a body: " << tag;
  }
  // Without this, a page with no scripts would pass the loop unchecked.
  EXPECT_GE(scripts, 1u);
  for (const EmbeddedAsset& asset : table) {
    AssetResponse r = serve_asset(table, asset.path, "p");
    EXPECT_EQ(r.status, 200) << asset.path;
    EXPECT_NE(r.content_type, "application/octet-stream") << asset.path;
  }
}

TEST(WalletStartup, PageCallsVaultStatusThroughTheBridge) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no X server for tests (xvfb-run, Xvfb)";
  }
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path home = tmp.path() / "home";
  const fs::path run = tmp.path() / "run";
  fs::create_directories(home);
  fs::create_directory(run);
  ::chmod(run.c_str(), 0700);
  const fs::path out = tmp.path() / "stdout";
  const fs::path errors = tmp.path() / "stderr";
  const fs::path xvfb_log = tmp.path() / "xvfb.log";
  // A display number of our own start, so that parallel runs rarely meet; -a moves on when taken.
  const int display = 200 + static_cast<int>(::getpid() % 20000);

  // Only this test sets these: WebKit's sandbox cannot start as root in a container, and
  // there is no GPU under Xvfb.
  std::string command = "cd '" + tmp.path().string() + "' && env -i PATH=\"$PATH\" HOME='" + home.string() +
                        "' XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CACHE_HOME='" +
                        (home / "cache").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                        "' XDG_RUNTIME_DIR='" + run.string() +
                        "' WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"
                        " LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1"
                        " timeout -k 5 40 xvfb-run -a -n " +
                        std::to_string(display) + " -e '" + xvfb_log.string() + "' '" VELK_WALLET_EXE
                        "' --exit-after-first-command > '" + out.string() + "' 2> '" + errors.string() + "'";
  // The command starts from an empty environment apart from PATH and the variables listed, so the
  // user's real directories stay out of the test. A hung run gets a termination signal after 40
  // seconds and is killed 5 seconds later, which gives a nonzero status here.
  int rc = std::system(command.c_str());
  std::string printed = read_text(out);
  // All three conditions are needed for a skip. A wallet that fails after printing, or while the
  // display server is up, still fails the test.
  if (rc != 0 && printed.empty() && read_text(xvfb_log).find("failed to start") != std::string::npos) {
    GTEST_SKIP() << "Xvfb could not start: " << read_text(xvfb_log);
  }
  EXPECT_EQ(rc, 0) << read_text(errors) << read_text(xvfb_log);
  // An exact match, so any other output on stdout, or a different first command, fails.
  EXPECT_EQ(printed, "vault_status\n") << read_text(errors);

  const fs::path data = home / "data" / "org.uvelk.wallet";
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(mode_of(data), 0700u);
  // Asking for the status must not create a vault.
  EXPECT_FALSE(fs::exists(data / "vault.json"));

  // WebKit kept what it stores in the wallet's own private directories, and made no directory
  // named after the executable anywhere in the home directory.
  EXPECT_TRUE(fs::is_directory(data / "webkit"));
  EXPECT_EQ(mode_of(data / "webkit"), 0700u);
  const fs::path cache = home / "cache" / "org.uvelk.wallet";
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_EQ(mode_of(cache), 0700u);
  // The whole file name is compared, so a longer name that merely contains the executable's name
  // is accepted.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    EXPECT_NE(entry.path().filename(), "velk-wallet") << entry.path();
  }
}

TEST(WebStorage, PrivateDirectoriesInsideTheWalletsOwn) {
  TempDir tmp;
  const fs::path data = tmp.path() / "data" / "org.uvelk.wallet";
  const fs::path cache = tmp.path() / "cache" / "org.uvelk.wallet";
  auto dirs = prepare_web_storage_dirs(data, cache);
  ASSERT_TRUE(dirs.ok()) << dirs.error();
  EXPECT_EQ(dirs->data, data / "webkit");
  // The cache directory is used as given, while the data side gets a "webkit" subdirectory.
  EXPECT_EQ(dirs->cache, cache);
  // The parents "data" and "cache" did not exist either, so they are checked for the same private
  // mode.
  for (const fs::path& dir : {tmp.path() / "data", data, data / "webkit", tmp.path() / "cache", cache}) {
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
}

TEST(WebStorage, LinkedCacheDirectoryIsRefusedByName) {
  TempDir tmp;
  const fs::path cache = tmp.path() / "cache" / "org.uvelk.wallet";
  // Only the last component is a link; its parent is an ordinary directory.
  fs::create_directories(cache.parent_path());
  fs::create_directory(tmp.path() / "elsewhere");
  ::chmod((tmp.path() / "elsewhere").c_str(), 0755);
  fs::create_directory_symlink(tmp.path() / "elsewhere", cache);
  auto dirs = prepare_web_storage_dirs(tmp.path() / "data" / "org.uvelk.wallet", cache);
  ASSERT_FALSE(dirs.ok());
  EXPECT_NE(dirs.error().find(cache.string()), std::string::npos) << dirs.error();
  // The mode behind the link is still 0755, so the refusal came without tightening the target.
  EXPECT_EQ(mode_of(tmp.path() / "elsewhere"), 0755u);
}

}  // namespace
}  // namespace velk::shell

#endif  // VELK_WALLET_EXE
