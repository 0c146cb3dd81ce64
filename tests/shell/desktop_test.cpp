// The application icon and desktop entry: the images as the executable and the icon theme get
// them, the window's icon list, and scripts/install-desktop in a private data directory.

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"

#ifdef VELK_HAVE_SHELL
#include "platform/shell/shell.hpp"
#endif

namespace velk::shell {
namespace {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;

namespace fs = std::filesystem;

// Checks the icon and desktop entry twice: first the source files under kDesktopDir, then the
// copies that scripts/install-desktop places in a temporary data directory. The source checks read
// PNG header bytes and parse the entry into a key map. The installer tests run the script through
// the shell, compare the installed files with the same sources and expect removal or refusal to
// leave nothing behind. With the shell built in, the icons decoded from the executable are checked
// against kWindowIconSizes.
const fs::path kDesktopDir = fs::path(VELK_SOURCE_DIR) / "platform/shell/desktop";
const fs::path kIcons = kDesktopDir / "icons/hicolor";
constexpr int kThemeSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Shifts in the first byte as the highest, so 00 00 01 00 gives 256. The cast keeps bytes of 0x80
// and above from being sign-extended where char is signed, and at() throws if the text ends too
// soon.
std::uint32_t big_endian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

fs::path icon_png(int size) {
  const std::string dir = std::to_string(size) + "x" + std::to_string(size);
  return kIcons / dir / "apps/org.uvelk.wallet.png";
}

TEST(AppIcon, EveryThemeSizeIsAnRgbaPngOfThatSize) {
  for (int size : kThemeSizes) {
    SCOPED_TRACE(size);
    const std::string png = read_text(icon_png(size));
    // An 8-byte signature plus the whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) makes
    // 33 bytes. The assertion ends the test on a shorter file, before the fixed offsets below are
    // read.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // The IHDR data starts at 8 + 4 + 4 = 16: width at 16, height at 20.
    EXPECT_EQ(big_endian32(png, 16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(big_endian32(png, 20), static_cast<std::uint32_t>(size));
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
  }
  const std::string svg = read_text(kIcons / "scalable/apps/org.uvelk.wallet.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 256 256\""), std::string::npos);
}

// The keys of the [Desktop Entry] group; a key given twice or a line outside the group fails.
std::map<std::string, std::string> desktop_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "[Desktop Entry]") {
      in_group = true;
      continue;
    }
    EXPECT_TRUE(in_group) << line;
    const auto eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may itself contain one. On a repeated key emplace keeps
    // the first value and reports false.
    EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
  }
  return keys;
}

TEST(DesktopEntry, NamesTheWalletItsIconAndItsWindow) {
  // Not const, because operator[] adds an empty value for a missing key; the comparison then fails
  // instead of throwing.
  auto keys = desktop_keys(read_text(kDesktopDir / "org.uvelk.wallet.desktop"));
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "VELK Wallet");
  EXPECT_EQ(keys["Icon"], "org.uvelk.wallet");
  EXPECT_EQ(keys["Exec"], "@EXEC@");  // the installer puts the executable's path here
  EXPECT_EQ(keys["Terminal"], "false");
  // The window's WM_CLASS (and Wayland application id) is the program's name.
  EXPECT_EQ(keys["StartupWMClass"], "velk-wallet");
  EXPECT_EQ(keys["Categories"], "Office;Finance;");
}

// Runs scripts/install-desktop with `args` and XDG_DATA_HOME set to `data`; its exit status.
int install_desktop(const fs::path& data, const std::string& args, const fs::path& log) {
  // `args` goes to the shell as it is, so callers quote their own paths. Each run overwrites the
  // log with both output streams.
  const std::string command = "XDG_DATA_HOME='" + data.string() + "' '" VELK_SOURCE_DIR "/scripts/install-desktop' " +
                              args + " >'" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // A shell ended by a signal has no exit status; -1 lies outside the 0 to 255 a normal exit can
  // give.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path fake_wallet(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path exe = dir / "velk-wallet";
  write_text(exe, "#!/bin/sh\n");
  fs::permissions(exe, fs::perms::owner_all);
  return exe;
}

TEST(InstallDesktop, InstallsTheEntryAndEveryIconForThisUserAndRemovesThem) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  // The spaces and the ampersand must pass through the shell and into Exec unchanged.
  const fs::path exe = fake_wallet(tmp / "a build & more");
  ASSERT_EQ(install_desktop(data, "'" + exe.string() + "'", tmp / "log"), 0) << read_text(tmp / "log");

  const fs::path entry = data / "applications/org.uvelk.wallet.desktop";
  auto keys = desktop_keys(read_text(entry));
  // Exec splits unquoted text at spaces, so the path has to stand in double quotes.
  EXPECT_EQ(keys["Exec"], "\"" + exe.string() + "\"");
  EXPECT_EQ(keys["Icon"], "org.uvelk.wallet");
  EXPECT_EQ(test_files::mode_of(entry), 0644u);
  EXPECT_FALSE(fs::exists(data / "applications/org.uvelk.wallet.desktop.tmp"));
  std::vector<fs::path> icons = {"scalable/apps/org.uvelk.wallet.svg"};
  // Paths relative to kIcons, such as 16x16/apps/org.uvelk.wallet.png, name the same icon in the
  // source tree and the installed one.
  for (int size : kThemeSizes) icons.push_back(fs::relative(icon_png(size), kIcons));
  for (const fs::path& icon : icons) {
    SCOPED_TRACE(icon);
    EXPECT_EQ(read_text(data / "icons/hicolor" / icon), read_text(kIcons / icon));
  }

  ASSERT_EQ(install_desktop(data, "--remove", tmp / "log"), 0) << read_text(tmp / "log");
  EXPECT_FALSE(fs::exists(entry));
  for (const fs::path& icon : icons) EXPECT_FALSE(fs::exists(data / "icons/hicolor" / icon)) << icon;
}

TEST(InstallDesktop, RefusesWhatItCannotStartAndInstallsNothing) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path not_executable = tmp / "plain";
  write_text(not_executable, "x");
  // In an Exec line '$' needs escaping inside quotes and '%' starts a field code. The single
  // quotes added below stop the shell from expanding $HOME before the script sees it.
  const fs::path dollar = fake_wallet(tmp / "$HOME");
  const fs::path percent = fake_wallet(tmp / "100%");
  for (const std::string& args : {"'" + (tmp / "missing").string() + "'", "'" + not_executable.string() + "'",
                                  "'" + dollar.string() + "'", "'" + percent.string() + "'"}) {
    SCOPED_TRACE(args);
    EXPECT_NE(install_desktop(data, args, tmp / "log"), 0);
    // All cases share `data`, so not even an empty directory may remain after a refusal.
    EXPECT_FALSE(fs::exists(data)) << read_text(tmp / "log");
  }
}

#ifdef VELK_HAVE_SHELL
TEST(WindowIcon, EverySizeDecodesFromTheExecutable) {
  GList* icons = window_icon_list();
  std::vector<int> sizes;
  for (GList* item = icons; item != nullptr; item = item->next) {
    auto* pixbuf = static_cast<GdkPixbuf*>(item->data);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    sizes.push_back(gdk_pixbuf_get_width(pixbuf));
  }
  // Frees the list nodes and drops one reference on each pixbuf, so the widths are copied out
  // first.
  g_list_free_full(icons, g_object_unref);
  // Comparing whole vectors also checks the number of icons and their order.
  EXPECT_EQ(sizes, std::vector<int>(std::begin(kWindowIconSizes), std::end(kWindowIconSizes)));
}

TEST(WindowIcon, NoneFromATableWithoutIcons) {
  EXPECT_EQ(decode_icon({}, 32), nullptr);
}
#endif

}  // namespace
}  // namespace velk::shell
