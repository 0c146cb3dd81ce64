#pragma once
// What the shell probe and the window benchmarks share: the main loop's heartbeat with the marks
// a page script sets around what it measures, and the JSON a page script returns.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace velk::shell_probe {

using Clock = std::chrono::steady_clock;

// A 5 ms timeout on the main loop that notes when it ran (stall_heartbeat), and the marks the page
// sets around what it measures.
struct StallWatch {
  std::vector<Clock::time_point> ticks;
  std::mutex mu;
  std::optional<Clock::time_point> begin, end;

  // Sets the mark "begin" or "end" to now.
  void mark(std::string_view which) {
    std::lock_guard guard(mu);
    (which == "begin" ? begin : end) = Clock::now();
  }

  // The longest time the loop went without running the heartbeat between the marks (a gap counts
  // when it overlaps the marked span), in ms; -1 without both marks.
  double longest_gap_ms() {
    std::lock_guard guard(mu);
    if (!begin || !end) return -1;
    Clock::duration longest{};
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      if (ticks[i] < *begin || ticks[i - 1] > *end) continue;
      longest = std::max(longest, ticks[i] - ticks[i - 1]);
    }
    return std::chrono::duration<double, std::milli>(longest).count();
  }
};

// g_timeout_add(5, stall_heartbeat, &watch).
inline gboolean stall_heartbeat(gpointer data) {
  auto* watch = static_cast<StallWatch*>(data);
  std::lock_guard guard(watch->mu);
  watch->ticks.push_back(Clock::now());
  return G_SOURCE_CONTINUE;
}

// The text a page script run with webkit_web_view_call_async_javascript_function returned; none
// (and why, on standard error) when it failed.
inline std::optional<std::string> page_script_text(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    return std::nullopt;
  }
  char* chars = jsc_value_to_string(value);
  std::string text = chars;
  g_free(chars);
  g_object_unref(value);
  return text;
}

}  // namespace velk::shell_probe
