// The invoke bridge end to end: a page script calls commands through window.velk.invoke in the
// real shell (under Xvfb) and sees values, refusals and the unknown-command text.

#if defined(VELK_SHELL_PROBE)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "src/json/json.hpp"

namespace velk::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InvokeBridge, ValuesRefusalsAndUnknownNamesReachThePage) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no X server for tests (xvfb-run, Xvfb)";
  }
  std::string pattern = (fs::temp_directory_path() / "velk-bridge-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path tmp = pattern;
  fs::create_directories(tmp / "run");
  fs::permissions(tmp / "run", fs::perms::owner_all);
  const int display = 200 + static_cast<int>((::getpid() + 7919) % 20000);
  // The sandbox and compositing switches are for this test's headless X server only.
  std::string command = "cd '" + tmp.string() + "' && env -i PATH=\"$PATH\" HOME='" + tmp.string() +
                        "' XDG_RUNTIME_DIR='" + (tmp / "run").string() +
                        "' WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1"
                        " LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 timeout -k 5 40 xvfb-run -a -n " +
                        std::to_string(display) + " -e '" + (tmp / "xvfb.log").string() + "' '" VELK_SHELL_PROBE
                        "' bridge > '" + (tmp / "out").string() + "' 2> '" + (tmp / "err").string() + "'";
  int rc = std::system(command.c_str());
  std::string out = read_text(tmp / "out");
  std::string xvfb = read_text(tmp / "xvfb.log");
  std::string errors = read_text(tmp / "err");
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (rc != 0 && out.empty() && xvfb.find("failed to start") != std::string::npos) {
    GTEST_SKIP() << "Xvfb could not start: " << xvfb;
  }
  ASSERT_EQ(rc, 0) << errors << xvfb;

  Json got = Json::parse(out);
  Json want = Json::parse(R"({
    "version": {"ok": "1.3.0"},
    "version_no_args": {"ok": "1.3.0"},
    "unknown": {"error": "Command no_such_command not found"},
    "echo": {"ok": {"list": [1, "two", null, true], "n": -5}},
    "failing": {"error": "probe failure: \"quoted\"\nline"},
    "async_echo": {"ok": "é ü \"q\""},
    "parallel": [1, 2, 3, 4, 5],
    "frozen": true
  })");
  EXPECT_EQ(got, want) << out;
}

}  // namespace
}  // namespace velk::shell

#endif
