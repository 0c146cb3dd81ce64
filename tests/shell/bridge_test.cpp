// The invoke bridge end to end: a page script calls commands through window.velk.invoke in the
// real shell (under Xvfb) and sees values, refusals and the unknown-command text; messages of
// other shapes are refused, and a large call's arguments are read off the window's thread (a
// call made after it is answered first).

#if defined(VELK_SHELL_PROBE)

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/json/json.hpp"
#include "tests/support/files.hpp"
#include "velk_version.hpp"

namespace velk::shell {
namespace {

using test_files::read_text;

namespace fs = std::filesystem;

struct ProbeRun {
  bool skipped = false;
  int rc = -1;
  std::string out, errors, xvfb;
};

// Runs the probe in `mode` under a headless X server of its own.
ProbeRun run_probe(const std::string& mode, int seed) {
  ProbeRun result;
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1") != 0) {
    result.skipped = true;
    return result;
  }
  test_files::TempDir dir;
  const fs::path& tmp = dir.path();
  fs::create_directories(tmp / "run");
  fs::permissions(tmp / "run", fs::perms::owner_all);
  const int display = 200 + static_cast<int>((::getpid() + seed) % 20000);
  // The sandbox and software GL switches are for this test's headless X server only.
  std::string command = "cd '" + tmp.string() + "' && env -i PATH=\"$PATH\" HOME='" + tmp.string() +
                        "' XDG_RUNTIME_DIR='" + (tmp / "run").string() +
                        "' WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"
                        " LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 timeout -k 5 40 xvfb-run -a -n " +
                        std::to_string(display) + " -e '" + (tmp / "xvfb.log").string() + "' '" VELK_SHELL_PROBE
                        "' " + mode + " > '" + (tmp / "out").string() + "' 2> '" + (tmp / "err").string() + "'";
  result.rc = std::system(command.c_str());
  result.out = read_text(tmp / "out");
  result.xvfb = read_text(tmp / "xvfb.log");
  result.errors = read_text(tmp / "err");
  if (result.rc != 0 && result.out.empty() && result.xvfb.find("failed to start") != std::string::npos) {
    result.skipped = true;
  }
  return result;
}

TEST(InvokeBridge, ValuesRefusalsAndUnknownNamesReachThePage) {
  ProbeRun run = run_probe("bridge", 7919);
  if (run.skipped) GTEST_SKIP() << "no X server could be started " << run.xvfb;
  ASSERT_EQ(run.rc, 0) << run.errors << run.xvfb;
  const std::string& out = run.out;
  Json got = Json::parse(out);
  Json want = Json::parse(R"({
    "unknown": {"error": "Command no_such_command not found"},
    "empty_name": {"error": "Command  not found"},
    "echo": {"ok": {"list": [1, "two", null, true], "n": -5}},
    "failing": {"error": "probe failure: \"quoted\"\nline"},
    "async_echo": {"ok": "é ü \"q\""},
    "parallel": [1, 2, 3, 4, 5],
    "bigint": {"error": "invalid invoke message"},
    "raw": {
      "not_array": {"ok": false, "error": "invalid invoke message"},
      "name_not_text": {"ok": false, "error": "invalid invoke message"},
      "args_not_text": {"ok": false, "error": "invalid invoke message"},
      "no_args": {"ok": false, "error": "invalid invoke message"},
      "sync_bad_text": {"ok": false, "error": "invalid invoke message"},
      "async_bad_text": {"ok": false, "error": "invalid invoke message"},
      "unknown_bad_text": {"ok": false, "error": "Command no_such_command not found"},
      "text": {"ok": true, "value": [1, "é"]}
    },
    "large_bad_text": {"ok": false, "error": "invalid invoke message"},
    "answer_order": ["app_version", "large"],
    "long_order": ["long", "app_version"],
    "long_progress": {"from_none": true, "to_all": true, "rising": true, "in_parts": true, "short_reports": 0},
    "long_unknown": {"error": "Command no_such_command not found"},
    "frozen": true,
    "inline_blocked": true,
    "eval_blocked": true,
    "gl_libraries": []
  })");
  want["version"] = {{"ok", kWalletVersion}};
  want["version_no_args"] = {{"ok", kWalletVersion}};
  EXPECT_EQ(got, want) << out;
}

TEST(GtkDialog, RowsDefaultsEndingsAndBlanking) {
  ProbeRun run = run_probe("dialog", 104729);
  if (run.skipped) GTEST_SKIP() << "no X server could be started " << run.xvfb;
  ASSERT_EQ(run.rc, 0) << run.errors << run.xvfb;
  Json got = Json::parse(run.out);

  // What the worker received: texts in row order (a typed text stops at 2048 characters), the
  // cancel text for Escape, closing and Enter in a row, and an empty list for no rows.
  Json want_outcomes = Json::array({
      Json{{"texts", Json::array({"p\u00e4ssword", std::string(2048, 'x')})}},
      Json{{"error", "Cancelled in native wallet dialog"}},
      Json{{"error", "Cancelled in native wallet dialog"}},
      Json{{"error", "Cancelled in native wallet dialog"}},
      Json{{"texts", Json::array()}},
      Json{{"error", "Cancelled in native wallet dialog"}},
      Json{{"texts", Json::array({"Abandon ability able.", "x"})}},
      Json{{"error", "Cancelled in native wallet dialog"}},
  });
  EXPECT_EQ(got["outcomes"], want_outcomes);

  // Every row and every message was empty when its dialog went away.
  // (The last dialog was destroyed from outside, with nothing typed.)
  ASSERT_EQ(got["blanked"].size(), 16u);  // 8 messages, 8 rows
  for (std::size_t i = 0; i + 2 < got["blanked"].size(); ++i) EXPECT_EQ(got["blanked"][i], "") << i;

  const Json& seen = got["seen"];
  ASSERT_EQ(seen.size(), 8u);
  for (const auto& s : seen) {
    EXPECT_EQ(s["cancel"], "Cancel");
    EXPECT_EQ(s["cancel_is_default"], true);
    // The focus starts in the first row; a dialog without rows starts on "Cancel".
    EXPECT_EQ(s["focus_on_first_entry"], !s["labels"].empty()) << s;
    EXPECT_EQ(s["focus_on_cancel"], s["labels"].empty()) << s;
    EXPECT_EQ(s["modal"], true);
    EXPECT_EQ(s["transient"], true);
    EXPECT_EQ(s["message_editable"], false);
    // The keyboard reaches the message, and every row's label names its entry.
    EXPECT_EQ(s["message_focusable"], true);
    EXPECT_EQ(s["labels_name_entries"], Json(std::vector<bool>(s["labels"].size(), true))) << s;
  }
  EXPECT_EQ(seen[0]["title"], "VELK Wallet - unlock");
  EXPECT_EQ(seen[0]["message"], "Line one\nLine two \u00e9");
  EXPECT_EQ(seen[0]["confirm"], "Unlock");
  EXPECT_EQ(seen[0]["labels"], Json::array({"Password", "Label \u00fc"}));
  EXPECT_EQ(seen[0]["hidden"], Json::array({true, false}));
  EXPECT_EQ(seen[0]["limits"], Json::array({2048, 2048}));
  EXPECT_EQ(seen[0]["hints"], Json::array());
  EXPECT_EQ(seen[4]["confirm"], "Approve transaction");
  // A row with a hint shows it under the row as the person types: here a capital and a full stop.
  EXPECT_EQ(seen[6]["labels"], Json::array({"Phrase", "Other"}));
  EXPECT_EQ(seen[6]["hints"], Json::array({"A word has a capital letter and the phrase ends with a full stop: the recovery "
                                            "words are all in small letters, with no full stop."}));
  EXPECT_EQ(seen[4]["labels"], Json::array());

  // A keyboard user tabs to a long approval message and scrolls it with Page Down, Page Up and
  // the arrows, and on to its last line, while "Cancel" stays the default: Enter there cancels.
  // The message opens on what moves, in words, before the review lines and the exact details.
  const Json& scroll = seen[5];
  EXPECT_EQ(scroll["title"], "VELK Wallet - approve transaction");
  const std::string message = scroll["message"].get<std::string>();
  EXPECT_TRUE(message.starts_with("Send 1.5 VELK (1500000 uvelk) to velk1recipient\n"
                                  "Network fee at most 0.002641 VELK\n\nWallet: velk1owner\nChain: velk\n"))
      << message;
  EXPECT_TRUE(message.ends_with("\"zz_last_detail\": \"the end\"\n  },\n  \"wallet_owner\": \"velk1owner\"\n}"))
      << message;
  EXPECT_EQ(scroll["opened_at_top"], true) << scroll;
  EXPECT_EQ(scroll["reached_end"], true) << scroll;
  EXPECT_EQ(scroll["message_reached_by_tab"], true) << scroll;
  EXPECT_EQ(scroll["cancel_default_on_message"], true);
  EXPECT_EQ(scroll["confirm_default_on_message"], false);
  EXPECT_EQ(scroll["scrolled"], (Json{{"page_down", true}, {"page_up", true}, {"arrow_down", true}})) << scroll;
  EXPECT_EQ(scroll["enter_on_message"], "cancel");
}

// A person who types the password the moment the dialog appears: every key lands in the
// password row, none in the page.
TEST(GtkDialog, TypingIntoAFreshDialogNeverReachesThePage) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ProbeRun run = run_probe("typing", 1299709);
  if (run.skipped) GTEST_SKIP() << "no X server could be started " << run.xvfb;
  ASSERT_EQ(run.rc, 0) << run.errors << run.xvfb;
  Json got = Json::parse(run.out);
  ASSERT_EQ(got["xdotool"], true) << run.out << run.errors;
  // The page's listener hears typing while the page has the keyboard...
  ASSERT_EQ(got["page_typing_works"], true) << run.out;
  EXPECT_EQ(got["dialog_focus"], "first entry") << run.out;
  EXPECT_EQ(got["outcome"], (Json{{"texts", Json::array({"correct horse battery 42"})}})) << run.out;
  // ...and hears nothing but the keys typed before and after the dialog ("q" and "z", neither
  // of them in the password).
  Json want = Json::array({"keydown:q", "keypress:q", "keyup:q", "keydown:z", "keypress:z", "keyup:z"});
  EXPECT_EQ(got["page_keys"], want) << run.out;
}

}  // namespace
}  // namespace velk::shell

#endif
