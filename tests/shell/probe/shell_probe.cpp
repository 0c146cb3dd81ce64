// Test and benchmark driver for the shell: opens the real shell window with the real invoke
// bridge on the fixture page, with a small command table of its own, runs one script in the
// page and prints what the script returns.
//
//   velk_shell_probe bridge        calls through the bridge and prints the outcomes as JSON
//   velk_shell_probe bench <n>     calls app_version n times, prints the median round trip (us)
//   velk_shell_probe store         stores a 64 MiB blob through provider_intake_store and presses
//                                  Lock (vault_lock) while it is in flight; prints the Lock's
//                                  round trips idle and during the store, the longest stall
//                                  of the main loop during the store, and the process's resident
//                                  memory when the store began and its peak during it, as JSON
//   velk_shell_probe dialog        opens native dialogs from a worker, plays the user's part on
//                                  the main thread and prints what each side saw as JSON
//   velk_shell_probe typing        types with xdotool into the page, then into a password dialog
//                                  as soon as it is mapped, and prints what the page's key
//                                  listener and the dialog received as JSON

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "app/commands/core_commands.hpp"
#include "app/commands/provider_commands.hpp"
#include "app/commands/vault_commands.hpp"
#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "app/review/native_review.hpp"
#include "tests/shell/probe/page_script.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velk::shell::embedded {
std::span<const EmbeddedAsset> fixture_assets();
}

namespace {

using namespace velk;

constexpr const char* kBridgeScript = R"JS(
const out = {};
async function settle(key, call) {
  try { out[key] = { ok: await call() }; } catch (e) { out[key] = { error: e }; }
}
await settle('version', () => window.velk.invoke('app_version'));
await settle('version_no_args', () => window.velk.invoke('app_version', undefined));
await settle('unknown', () => window.velk.invoke('no_such_command', {}));
await settle('empty_name', () => window.velk.invoke('', {}));
await settle('echo', () => window.velk.invoke('probe_echo', { value: { list: [1, 'two', null, true], n: -5 } }));
await settle('failing', () => window.velk.invoke('probe_fail', {}));
await settle('async_echo', () => window.velk.invoke('probe_async_echo', { value: 'é ü "q"' }));
const parallel = await Promise.all([1, 2, 3, 4, 5].map((i) => window.velk.invoke('probe_async_echo', { value: i })));
out.parallel = parallel;
await settle('bigint', () => window.velk.invoke('probe_echo', { value: 1n }));
// Messages posted past the bridge script: anything but [name, argument text] is refused, and
// argument text that is not JSON is refused by the command side, for synchronous and
// asynchronous commands alike.
const handler = window.webkit.messageHandlers.velk;
const raw = (message) => handler.postMessage(message).then(() => 'resolved', (e) => JSON.parse(e.message));
out.raw = {
  not_array: await raw({ name: 'app_version', args: {} }),
  name_not_text: await raw([1, '{}']),
  args_not_text: await raw(['app_version', {}]),
  no_args: await raw(['app_version']),
  sync_bad_text: await raw(['probe_echo', '{"value":']),
  async_bad_text: await raw(['probe_async_echo', '{"value": 1} x']),
  unknown_bad_text: await raw(['no_such_command', '{']),
  text: await raw(['probe_echo', '{"value":[1,"\\u00e9"]}']),
};
// A large call whose argument text turns out not to be JSON only at its end: the window takes it
// without reading it, so a call made after it is answered first, and it still answers its refusal.
const order = [];
const large = raw(['probe_async_echo', '{"value":"' + 'a'.repeat(48 << 20)]).then((r) => { order.push('large'); return r; });
const next = window.velk.invoke('app_version').then(() => order.push('app_version'));
await next;
out.large_bad_text = await large;
out.answer_order = order;
// A long argument text goes in parts: it arrives whole, a surrogate pair across a part's
// edge included, and a synchronous call made after it is still answered after it. The page hears
// how much of it the window has taken, from none to all; a short text is not reported.
const long = 'a'.repeat(1048565) + '\u{1F600}' + 'é ü "q"'.repeat(300000);
const longOrder = [];
const reports = [];
let shortReports = 0;
const longEcho = window.velk.invoke('probe_echo', { value: long }, (taken, total) => reports.push([taken, total]))
  .then((r) => longOrder.push(r === long ? 'long' : 'corrupt'));
const after = window.velk.invoke('app_version', {}, () => { shortReports++; }).then(() => longOrder.push('app_version'));
await Promise.all([longEcho, after]);
out.long_order = longOrder;
const total = JSON.stringify({ value: long }).length;
out.long_progress = {
  from_none: reports[0][0] === 0,
  to_all: reports[reports.length - 1][0] === total,
  rising: reports.every((r, i) => r[1] === total && (i === 0 || r[0] > reports[i - 1][0])),
  in_parts: reports.length > 2,
  short_reports: shortReports,
};
await settle('long_unknown', () => window.velk.invoke('no_such_command', { value: long }));
out.frozen = Object.isFrozen(window.velk);
// The served policy forbids inline scripts and eval in the page.
const inline = document.createElement('script');
inline.textContent = 'window.__inlineRan = true;';
document.head.append(inline);
out.inline_blocked = window.__inlineRan !== true;
try { eval('1'); out.eval_blocked = false; } catch (e) { out.eval_blocked = true; }
return JSON.stringify(out);
)JS";

// The page's clock is coarse (about 1 ms), so calls are timed in batches of 50 and the median
// is taken over the batches' per-call means.
constexpr const char* kBenchScript = R"JS(
const batch = 50;
const means = [];
for (let done = 0; done < count; done += batch) {
  const start = performance.now();
  for (let i = 0; i < batch; i++) await window.velk.invoke('app_version');
  means.push((performance.now() - start) / batch);
}
means.sort((a, b) => a - b);
return String(Math.round(means[Math.floor(means.length / 2)] * 1000));
)JS";

// Store mode. The page makes a 64 MiB blob, times Lock idle, then starts the store and presses
// Lock every 10 ms until the store has answered. "probe_mark" brackets the store for the main
// loop's stall watch.
constexpr const char* kStoreScript = R"JS(
const invoke = window.velk.invoke;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const blob = new Uint8Array(64 << 20);
for (let i = 0; i < blob.length; i += 65536) crypto.getRandomValues(blob.subarray(i, i + 65536));
const parts = [];
for (let i = 0; i < blob.length; i += 3 * 16384) {
  parts.push(btoa(String.fromCharCode.apply(null, blob.subarray(i, i + 3 * 16384))));
}
const dataB64 = parts.join('');
const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', blob));
const cid = 'sha256:' + Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
const blobDir = await invoke('provider_dir');
async function lock() {
  const start = performance.now();
  await invoke('vault_lock');
  return performance.now() - start;
}
const idle = [];
for (let i = 0; i < 40; i++) { idle.push(await lock()); await sleep(10); }
await invoke('probe_mark', { which: 'begin' });
const posting = performance.now();
let stored = null;
const store = invoke('provider_intake_store', { req: { blob_dir: blobDir, cid, data_b64: dataB64 } })
  .then((v) => { stored = { ok: v }; }, (e) => { stored = { error: e }; });
const posted = performance.now() - posting;
const during = [];
while (stored === null) { during.push(await lock()); await sleep(10); }
const storeMs = performance.now() - posting;
await store;
await invoke('probe_mark', { which: 'end' });
return JSON.stringify({ idle, during, stored, store_ms: storeMs, post_ms: posted, message_bytes: dataB64.length });
)JS";

app::CommandResult echo_value(app::CommandCall& call) {
  const Json& args = call.args();
  auto it = args.is_object() ? args.find("value") : args.end();
  if (it == args.end()) return err("no value");
  return app::ReplyValue::from_json(*it);
}


// The main loop's heartbeat in store mode, with the process's resident memory when the store
// began and its peak from then to the end (kB).
struct StallWatch : shell_probe::StallWatch {
  long long resident_begin_kb = -1;
  long long peak_kb = -1;
};

// A "VmRSS" or "VmHWM" line of /proc/self/status, in kB; -1 when it cannot be read.
long long status_kb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string_view(key).size());
  }
  return -1;
}

// Starts the peak resident memory (VmHWM) over from the present.
void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}


struct Probe {
  shell::Shell* shell = nullptr;
  std::string script;
  int count = 0;
  bool list_gl_libraries = false;  // add "gl_libraries" to the script's JSON result
  StallWatch* stalls = nullptr;    // add "longest_stall_ms" to the script's JSON result
  bool started = false;
  int status = 1;
};

// GL drivers (and the LLVM they bring) mapped into this process: the window process is meant
// to have none.
Json gl_libraries_loaded() {
  Json found = Json::array();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash);
    bool gl = path.find("libLLVM") != std::string::npos || path.find("_dri.so") != std::string::npos ||
              path.find("libEGL_mesa") != std::string::npos || path.find("libGLX_mesa") != std::string::npos;
    if (gl && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
  return found;
}

void on_result(GObject* object, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (std::optional<std::string> text = shell_probe::page_script_text(object, result)) {
    if (probe->list_gl_libraries || probe->stalls != nullptr) {
      Json out = Json::parse(*text);
      if (probe->list_gl_libraries) out["gl_libraries"] = gl_libraries_loaded();
      if (probe->stalls != nullptr) {
        out["longest_stall_ms"] = probe->stalls->longest_gap_ms();
        out["resident_begin_kb"] = probe->stalls->resident_begin_kb;
        out["peak_kb"] = probe->stalls->peak_kb;
      }
      std::printf("%s\n", canonical_json_text(out).c_str());
    } else {
      std::printf("%s\n", text->c_str());
    }
    probe->status = 0;
  }
  std::fflush(stdout);
  gtk_main_quit();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (event != WEBKIT_LOAD_FINISHED || probe->started) return;
  probe->started = true;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "count", "i", probe->count);
  webkit_web_view_call_async_javascript_function(view, probe->script.c_str(), -1, g_variant_dict_end(&dict), nullptr,
                                                 nullptr, nullptr, on_result, probe);
}

// ---------------------------------------------------------------------------------------------
// Dialog mode: a worker opens dialogs one after the other; the main thread finds each dialog,
// notes what it shows and answers as a user would.

enum class UserAction { confirm, escape, close_window, enter_in_row, destroy_window, scroll_by_keyboard };

struct DialogScene {
  review::NativeDialogRequest request;
  UserAction action;
  std::vector<std::string> typed;
};

struct DialogRun {
  std::vector<DialogScene> scenes;
  std::atomic<int> current{-1};
  int handled = -1;
  Json seen = Json::array();      // what the main thread saw, one object per scene
  Json outcomes = Json::array();  // what the worker received
  std::vector<std::string> blanked;
  // The keyboard scroll of the current scene: which key is next and how many ticks are left.
  int scroll_step = -1;
  int scroll_ticks = 0;
  double scroll_from = 0;
};

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr; l = l->next) collect(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
}

GtkDialog* visible_dialog() {
  GtkDialog* dialog = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) dialog = GTK_DIALOG(l->data);
  }
  g_list_free(tops);
  return dialog;
}

GtkEntry* first_entry(GtkDialog* dialog) {
  std::vector<GtkWidget*> widgets;
  collect(GTK_WIDGET(dialog), widgets);
  for (GtkWidget* w : widgets) {
    if (GTK_IS_ENTRY(w)) return GTK_ENTRY(w);
  }
  return nullptr;
}

void on_entry_destroy(GtkWidget* widget, gpointer data) {
  static_cast<DialogRun*>(data)->blanked.push_back(gtk_entry_get_text(GTK_ENTRY(widget)));
}

void on_message_destroy(GtkWidget* widget, gpointer data) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  char* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  static_cast<DialogRun*>(data)->blanked.push_back(text);
  g_free(text);
}

GtkTextView* message_view(GtkWidget* dialog) {
  std::vector<GtkWidget*> widgets;
  collect(dialog, widgets);
  for (GtkWidget* w : widgets) {
    if (GTK_IS_TEXT_VIEW(w)) return GTK_TEXT_VIEW(w);
  }
  return nullptr;
}

// The keys a keyboard user presses on the focused message, in order, and the direction each
// must move the view: Page Down, Page Up, then the Down arrow.
struct ScrollKey {
  guint key;
  const char* name;
  int direction;
};
constexpr ScrollKey kScrollKeys[] = {{GDK_KEY_Page_Down, "page_down", 1},
                                     {GDK_KEY_Page_Up, "page_up", -1},
                                     {GDK_KEY_Down, "arrow_down", 1}};
// After the keys: Page Down again and again until the view shows the message's last line.
constexpr int kToEndStep = static_cast<int>(std::size(kScrollKeys)) + 1;
// The step after that: Enter has been pressed.
constexpr int kEnterStep = kToEndStep + 1;

// A key press as the X server would deliver it to `window`, through GTK's own event handling
// (the focused widget first, then the window's bindings).
void press_key(GtkWidget* window, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_widget_event(window, event);
  gdk_event_free(event);
}

// One tick of the keyboard scroll: waits until the message is laid out taller than its view and
// the dialog has the keyboard, tabs to the message, presses each key on the dialog (it goes to
// the focused message) and waits (the view may animate) until the view has moved; then presses Enter.
void continue_scroll(DialogRun* run) {
  GtkWidget* dialog = GTK_WIDGET(visible_dialog());
  GtkTextView* view = dialog ? message_view(dialog) : nullptr;
  if (view == nullptr) return;
  Json& seen = run->seen.back();
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
  const double value = gtk_adjustment_get_value(adjustment);
  const bool out_of_time = --run->scroll_ticks < 0;
  const int step = run->scroll_step;
  if (step == kEnterStep) {  // Enter was pressed and the dialog has not answered
    if (!out_of_time) return;
    seen["enter_on_message"] = "none";
    run->scroll_step = -1;
    g_signal_emit_by_name(dialog, "close");
    return;
  }
  if (step == 0) {
    if (!out_of_time && gtk_adjustment_get_upper(adjustment) <= gtk_adjustment_get_page_size(adjustment)) {
      return;  // not laid out yet
    }
    // Keys go where a person's would: to the focused window. Without a window manager nothing
    // moves the X focus to the dialog, so it is given here (a button only takes the focus by Tab
    // in a window that has it).
    if (!out_of_time && !gtk_window_has_toplevel_focus(GTK_WINDOW(dialog))) {
      gdk_window_focus(gtk_widget_get_window(dialog), GDK_CURRENT_TIME);
      return;
    }
    // The window opens on the message's first line: what moves, in words.
    seen["opened_at_top"] = value == 0;
    // Tab from the starting focus until the message has it; "Cancel" must stay the default.
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    int tabs = 0;
    for (; gtk_window_get_focus(GTK_WINDOW(dialog)) != GTK_WIDGET(view) && tabs < 12; ++tabs) {
      press_key(dialog, GDK_KEY_Tab);
    }
    seen["message_reached_by_tab"] = gtk_window_get_focus(GTK_WINDOW(dialog)) == GTK_WIDGET(view);
    seen["tabs_to_message"] = tabs;
    seen["cancel_default_on_message"] = cancel != nullptr && gtk_widget_has_default(cancel) == TRUE;
    seen["confirm_default_on_message"] = confirm != nullptr && gtk_widget_has_default(confirm) == TRUE;
  }
  if (step == kToEndStep) {
    const bool at_end =
        value + gtk_adjustment_get_page_size(adjustment) >= gtk_adjustment_get_upper(adjustment) - 0.5;
    if (!at_end && !out_of_time) {
      // The next press once the last one has moved the view (it may animate).
      if (value > run->scroll_from || run->scroll_ticks == 99) {
        run->scroll_from = value;
        press_key(dialog, GDK_KEY_Page_Down);
      }
      return;
    }
    seen["reached_end"] = at_end;
  }
  if (step > 0 && step < kToEndStep) {
    const ScrollKey& pressed = kScrollKeys[step - 1];
    const bool moved = pressed.direction > 0 ? value > run->scroll_from : value < run->scroll_from;
    if (!moved && !out_of_time) return;
    seen["scrolled"][pressed.name] = moved;
  }
  if (step < static_cast<int>(std::size(kScrollKeys)) && !out_of_time) {
    run->scroll_from = value;
    press_key(dialog, kScrollKeys[step].key);
    run->scroll_step = step + 1;
    run->scroll_ticks = 100;
    return;
  }
  if (step < kToEndStep && !out_of_time) {
    run->scroll_from = value;
    run->scroll_step = kToEndStep;
    run->scroll_ticks = 100;
    return;
  }
  // Enter on the message reaches the window as a key press and presses the default button
  // (which answers after its short pressed look).
  run->scroll_step = kEnterStep;
  run->scroll_ticks = 100;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) {
                     auto* run = static_cast<DialogRun*>(data);
                     if (run->scroll_step != kEnterStep) return;
                     run->seen.back()["enter_on_message"] =
                         id == GTK_RESPONSE_CANCEL ? "cancel" : id == GTK_RESPONSE_OK ? "confirm" : "other";
                     run->scroll_step = -1;
                   }),
                   run);
  press_key(dialog, GDK_KEY_Return);
}

gboolean play_user(gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  int index = run->current.load();
  if (index >= 0 && index == run->handled && run->scroll_step >= 0) {
    continue_scroll(run);
    return G_SOURCE_CONTINUE;
  }
  if (index < 0 || index == run->handled) return G_SOURCE_CONTINUE;
  GtkWidget* dialog = GTK_WIDGET(visible_dialog());
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  run->handled = index;
  const DialogScene& scene = run->scenes[static_cast<std::size_t>(index)];

  std::vector<GtkWidget*> widgets;
  collect(dialog, widgets);
  Json seen = Json::object();
  seen["title"] = gtk_window_get_title(GTK_WINDOW(dialog));
  seen["modal"] = gtk_window_get_modal(GTK_WINDOW(dialog)) == TRUE;
  seen["transient"] = gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr;
  GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  seen["cancel"] = cancel ? gtk_button_get_label(GTK_BUTTON(cancel)) : "";
  seen["confirm"] = confirm ? gtk_button_get_label(GTK_BUTTON(confirm)) : "";
  seen["focus_on_cancel"] = gtk_window_get_focus(GTK_WINDOW(dialog)) == cancel;
  seen["focus_on_first_entry"] =
      gtk_window_get_focus(GTK_WINDOW(dialog)) == GTK_WIDGET(first_entry(GTK_DIALOG(dialog)));
  seen["cancel_is_default"] = cancel != nullptr && gtk_widget_has_default(cancel) == TRUE;
  Json labels = Json::array(), hidden = Json::array(), limits = Json::array();
  std::vector<GtkEntry*> entries;
  std::vector<GtkWidget*> label_widgets;
  std::vector<GtkLabel*> hint_labels;
  for (GtkWidget* w : widgets) {
    if (GTK_IS_TEXT_VIEW(w)) {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
      GtkTextIter a, b;
      gtk_text_buffer_get_bounds(buffer, &a, &b);
      char* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
      seen["message"] = text;
      g_free(text);
      seen["message_editable"] = gtk_text_view_get_editable(GTK_TEXT_VIEW(w)) == TRUE;
      seen["message_focusable"] = gtk_widget_get_can_focus(w) == TRUE;
      g_signal_connect(w, "destroy", G_CALLBACK(on_message_destroy), run);
    } else if (GTK_IS_ENTRY(w)) {
      auto* entry = GTK_ENTRY(w);
      entries.push_back(entry);
      hidden.push_back(gtk_entry_get_visibility(entry) == FALSE);
      limits.push_back(gtk_entry_get_max_length(entry));
      g_signal_connect(w, "destroy", G_CALLBACK(on_entry_destroy), run);
    } else if (GTK_IS_LABEL(w) && std::string_view(gtk_widget_get_name(w)) == "row-hint") {
      hint_labels.push_back(GTK_LABEL(w));
    } else if (GTK_IS_LABEL(w) && gtk_widget_get_parent(w) == gtk_dialog_get_content_area(GTK_DIALOG(dialog))) {
      labels.push_back(gtk_label_get_text(GTK_LABEL(w)));
      label_widgets.push_back(w);
    }
  }
  seen["labels"] = labels;
  // Each label names the entry below it: as its mnemonic widget, and for screen readers as the
  // entry's "labelled by" relation.
  Json named = Json::array();
  for (std::size_t i = 0; i < label_widgets.size() && i < entries.size(); ++i) {
    GtkWidget* entry = GTK_WIDGET(entries[i]);
    bool mnemonic = gtk_label_get_mnemonic_widget(GTK_LABEL(label_widgets[i])) == entry;
    AtkRelationSet* relations = atk_object_ref_relation_set(gtk_widget_get_accessible(entry));
    AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    bool labelled = false;
    if (relation != nullptr) {
      GPtrArray* targets = atk_relation_get_target(relation);
      for (guint t = 0; t < targets->len; ++t) {
        if (g_ptr_array_index(targets, t) == gtk_widget_get_accessible(label_widgets[i])) labelled = true;
      }
    }
    g_object_unref(relations);
    named.push_back(mnemonic && labelled);
  }
  seen["labels_name_entries"] = named;
  seen["hidden"] = hidden;
  seen["limits"] = limits;

  for (std::size_t i = 0; i < entries.size() && i < scene.typed.size(); ++i) {
    gtk_entry_set_text(entries[i], scene.typed[i].c_str());
  }
  // The rows' hints, as they read once the texts are typed.
  Json hint_texts = Json::array();
  for (GtkLabel* label : hint_labels) hint_texts.push_back(gtk_label_get_text(label));
  seen["hints"] = hint_texts;
  run->seen.push_back(seen);
  switch (scene.action) {
    case UserAction::confirm:
      if (confirm) gtk_button_clicked(GTK_BUTTON(confirm));
      break;
    case UserAction::escape:
      g_signal_emit_by_name(dialog, "close");
      break;
    case UserAction::close_window:
      gtk_window_close(GTK_WINDOW(dialog));
      break;
    case UserAction::enter_in_row:
      if (!entries.empty()) gtk_widget_activate(GTK_WIDGET(entries[0]));
      break;
    case UserAction::destroy_window:  // as when the main window goes away under the dialog
      gtk_widget_destroy(dialog);
      break;
    case UserAction::scroll_by_keyboard:  // played on the next ticks, once the window is laid out
      run->seen.back()["scrolled"] = Json::object();
      run->scroll_step = 0;
      run->scroll_ticks = 250;
      break;
  }
  return G_SOURCE_CONTINUE;
}

int run_dialogs(shell::Shell& shell) {
  auto host = std::make_shared<review::DialogHost>();
  host->post = shell::post_to_main_thread;
  host->presenter = shell::make_gtk_dialog_presenter(shell.window());

  DialogRun run;
  using review::NativeDialogField;
  run.scenes.push_back({{"VELK Wallet - unlock", "Line one\nLine two \u00e9", {{"Password", true}, {"Label \u00fc", false}},
                         "Unlock"},
                        UserAction::confirm,
                        {"p\u00e4ssword", std::string(2100, 'x')}});
  run.scenes.push_back({{"T", "escape", {{"Secret", true}}, "OK"}, UserAction::escape, {"typed"}});
  run.scenes.push_back({{"T", "close", {{"Secret", true}}, "OK"}, UserAction::close_window, {"typed"}});
  run.scenes.push_back({{"T", "enter", {{"Secret", true}}, "OK"}, UserAction::enter_in_row, {"typed"}});
  run.scenes.push_back({{"VELK Wallet - approve transaction", "no rows", {}, "Approve transaction"}, UserAction::confirm, {}});
  // An approval as a send shows it: what moves first, the exact details far below the fold.
  Json send = Json::parse(R"({"chain_id":"velk","fee_amount":"2641","fee_denom":"uvelk","memo":"",
      "intent":{"kind":"send","to":"velk1recipient","denom":"uvelk","amount":"1500000"}})");
  for (int i = 0; i < 60; ++i) send["page_note_" + std::to_string(100 + i)] = "x";
  send["zz_last_detail"] = "the end";
  auto approval = review::approval_texts(send, "velk1owner", false);
  if (!approval) return 1;
  run.scenes.push_back({{"VELK Wallet - approve transaction", approval->message, {}, "Approve transaction"},
                        UserAction::scroll_by_keyboard,
                        {}});
  // A row with a hint: it reads what the typed text shows, the row below it none.
  run.scenes.push_back({{"T", "hint", {{"Phrase", true, &commands::recovery_phrase_hint}, {"Other", true}}, "OK"},
                        UserAction::confirm,
                        {"Abandon ability able.", "x"}});
  run.scenes.push_back({{"T", "destroyed", {{"Secret", true}}, "OK"}, UserAction::destroy_window, {}});

  g_timeout_add(20, play_user, &run);
  std::thread worker([&] {
    for (std::size_t i = 0; i < run.scenes.size(); ++i) {
      review::NativeDialogRequest request = run.scenes[i].request;
      run.current.store(static_cast<int>(i));
      review::DialogOutcome outcome = review::open_native_review(*host, std::move(request));
      Json entry = Json::object();
      if (outcome) {
        Json texts = Json::array();
        for (const auto& t : *outcome) texts.push_back(std::string(t.view()));
        entry["texts"] = texts;
      } else {
        entry["error"] = outcome.error();
      }
      // Wait until the main thread has released the slot before the next dialog.
      while (host->slot->is_open()) std::this_thread::yield();
      shell::post_to_main_thread([&run, entry] { run.outcomes.push_back(entry); });
    }
    shell::post_to_main_thread([] { gtk_main_quit(); });
  });
  gtk_main();
  worker.join();
  Json out = Json::object();
  out["seen"] = run.seen;
  out["outcomes"] = run.outcomes;
  out["blanked"] = run.blanked;
  std::printf("%s\n", canonical_json_text(out).c_str());
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Typing mode: a person types in the page, starts an unlock and types the password as soon as
// the dialog is on screen. Keys come from xdotool through the X server, as from a keyboard.
// The X focus stays on the main window, as when no window manager moves it: the modal dialog
// gets the keys through GTK's grab, and once the dialog is gone the window passes them to the
// page again.

constexpr const char* kTypedPassword = "correct horse battery 42";

// Records every key event that reaches the page.
constexpr const char* kKeyListenerScript = R"JS(
window.__keys = [];
for (const type of ['keydown', 'keypress', 'keyup']) {
  window.addEventListener(type, (e) => window.__keys.push(type + ':' + e.key), true);
}
return 'ready';
)JS";

constexpr const char* kReadKeysScript = "return JSON.stringify(window.__keys);";

// Runs `job` on the main thread and waits for its result. Called from the orchestrating worker.
template <class F>
auto on_main(F job) -> decltype(job()) {
  auto done = std::make_shared<std::promise<decltype(job())>>();
  auto result = done->get_future();
  shell::post_to_main_thread([job = std::move(job), done]() mutable { done->set_value(job()); });
  return result.get();
}

std::string run_page_script(shell::Shell& shell, const char* body) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto result = done->get_future();
  shell::post_to_main_thread([&shell, body, done] {
    webkit_web_view_call_async_javascript_function(
        shell.web_view(), body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* async, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> promise(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), async, &error);
          std::string text = "null";
          if (value != nullptr) {
            char* chars = jsc_value_to_string(value);
            text = chars;
            g_free(chars);
            g_object_unref(value);
          }
          if (error != nullptr) g_error_free(error);
          (*promise)->set_value(text);
        },
        new std::shared_ptr<std::promise<std::string>>(done));
  });
  return result.get();
}

Json page_keys(shell::Shell& shell) {
  Json keys = Json::parse(run_page_script(shell, kReadKeysScript), nullptr, false);
  return keys.is_array() ? keys : Json::array();
}

bool contains(const Json& list, const std::string& item) {
  return std::find(list.begin(), list.end(), Json(item)) != list.end();
}

// xdotool types `text` into whatever window has the X focus.
bool xdotool_type(const std::string& text) {
  std::string command = "xdotool type --delay 40 -- '" + text + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Polls `check` every 20 ms for up to five seconds.
template <class F>
bool wait_until(F check) {
  for (int i = 0; i < 250; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Where the dialog's focus is once the X server has mapped it: "" while it is not mapped yet.
std::string mapped_dialog_focus() {
  GtkDialog* dialog = visible_dialog();
  if (dialog == nullptr) return "";
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(dialog));
  if (window == nullptr || (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) != 0) return "";
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus == nullptr) return "none";
  if (focus == GTK_WIDGET(first_entry(dialog))) return "first entry";
  if (focus == gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL)) return "cancel";
  return G_OBJECT_TYPE_NAME(focus);
}

int run_typing(shell::Shell& shell) {
  auto host = std::make_shared<review::DialogHost>();
  host->post = shell::post_to_main_thread;
  host->presenter = shell::make_gtk_dialog_presenter(shell.window());

  std::atomic<bool> loaded{false};
  g_signal_connect(shell.web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<std::atomic<bool>*>(flag)->store(true);
                   }),
                   &loaded);
  shell.load(shell::kPageStartUrl);
  gtk_widget_show_all(GTK_WIDGET(shell.window()));

  Json out = Json::object();
  std::thread orchestrator([&] {
    if (wait_until([&] { return loaded.load(); })) {
      run_page_script(shell, kKeyListenerScript);
      // The person clicked into the page: the page has the keyboard.
      unsigned long xid = on_main([&] {
        gtk_widget_grab_focus(GTK_WIDGET(shell.web_view()));
        GdkWindow* main_window = gtk_widget_get_window(GTK_WIDGET(shell.window()));
        return static_cast<unsigned long>(gdk_x11_window_get_xid(main_window));
      });
      std::string focus_main = "xdotool windowfocus --sync " + std::to_string(xid) + " >/dev/null";
      out["xdotool"] = std::system(focus_main.c_str()) == 0 && xdotool_type("q");
      out["page_typing_works"] = wait_until([&] { return contains(page_keys(shell), "keyup:q"); });

      // The unlock dialog; the password is typed the moment it is mapped.
      review::DialogOutcome outcome = err("not opened");
      std::thread unlock([&] {
        outcome = review::open_native_review(
            *host, {"VELK Wallet - unlock", "Enter your password.", {{"Password", true}}, "Unlock"});
      });
      std::string focus;
      wait_until([&] { return !(focus = on_main(mapped_dialog_focus)).empty(); });
      out["dialog_focus"] = focus;
      out["xdotool"] = out["xdotool"].get<bool>() && xdotool_type(kTypedPassword);
      // Every key has reached the dialog once the row holds the whole text (or the dialog is gone).
      wait_until([&] {
        return on_main([] {
          GtkDialog* dialog = visible_dialog();
          GtkEntry* entry = dialog ? first_entry(dialog) : nullptr;
          return entry == nullptr || std::string(gtk_entry_get_text(entry)) == kTypedPassword;
        });
      });
      on_main([] {
        GtkDialog* dialog = visible_dialog();
        GtkWidget* confirm = dialog ? gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK) : nullptr;
        if (confirm != nullptr) gtk_button_clicked(GTK_BUTTON(confirm));
        return 0;
      });
      unlock.join();
      if (outcome) {
        Json texts = Json::array();
        for (const auto& t : *outcome) texts.push_back(std::string(t.view()));
        out["outcome"] = Json{{"texts", texts}};
      } else {
        out["outcome"] = Json{{"error", outcome.error()}};
      }

      // Key events reach the page in order: once a last key typed after the dialog has arrived,
      // so has everything typed before it.
      out["xdotool"] = out["xdotool"].get<bool>() && xdotool_type("z");
      wait_until([&] { return contains(page_keys(shell), "keyup:z"); });
      out["page_keys"] = page_keys(shell);
    }
    shell::post_to_main_thread([] { gtk_main_quit(); });
  });
  gtk_main();
  orchestrator.join();
  std::printf("%s\n", canonical_json_text(out).c_str());
  std::fflush(stdout);
  return loaded.load() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  Probe probe;
  if (mode == "bridge") {
    probe.script = kBridgeScript;
    probe.list_gl_libraries = true;
  } else if (mode == "dialog" || mode == "typing") {
  } else if (mode == "store") {
    probe.script = kStoreScript;
  } else if (mode == "bench" && argc > 2) {
    probe.script = kBenchScript;
    probe.count = std::atoi(argv[2]);
  } else {
    std::fprintf(stderr, "usage: velk_shell_probe bridge | dialog | typing | store | bench <count>\n");
    return 2;
  }
  if (!shell::init_gtk_without_gpu(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 3;
  }

  auto table = std::make_shared<app::CommandTable>();
  commands::register_state_commands(*table);
  table->add({"probe_echo", app::CommandKind::sync, app::IdleCheck::none, echo_value});
  table->add({"probe_async_echo", app::CommandKind::async, app::IdleCheck::none, echo_value});
  table->add({"probe_fail", app::CommandKind::sync, app::IdleCheck::none,
              [](app::CommandCall&) -> app::CommandResult { return err("probe failure: \"quoted\"\nline"); }});
  auto registry = std::make_shared<app::StateRegistry>();
  app::Services services;
  StallWatch stalls;
  if (mode == "store") {
    // The real Lock and store, with the wallet's directories under this run's HOME.
    commands::register_provider_commands(*table);
    table->add({"probe_mark", app::CommandKind::sync, app::IdleCheck::none,
                [&stalls](app::CommandCall& call) -> app::CommandResult {
                  auto which = call.arg("which", record::text);
                  if (!which) return err(std::move(which).error());
                  stalls.mark(*which);
                  if (*which == "begin") {
                    reset_peak_memory();
                    stalls.resident_begin_kb = status_kb("VmRSS:");
                  } else {
                    stalls.peak_kb = status_kb("VmHWM:");
                  }
                  return app::ReplyValue::null();
                }});
    services.resolve_app_data_dir = shell::resolve_app_data_dir;
    auto dir = shell::resolve_app_data_dir();
    if (!dir) return 5;
    registry->manage(std::make_shared<app::WalletState>(*dir / "vault.json"));
    probe.stalls = &stalls;
  }
  auto dispatcher = std::make_shared<app::Dispatcher>(table, app::ShellContext{registry, services},
                                                      std::make_shared<app::TaskRuntime>());

  shell::AppConfig config = shell::build_app_config(settings::built_in_settings(), false);
  shell::Shell shell(config, shell::embedded::fixture_assets());
  if (!shell.create_window()) return 4;
  shell.set_dispatcher(dispatcher);
  if (mode == "dialog") {
    gtk_widget_show_all(GTK_WIDGET(shell.window()));
    std::_Exit(run_dialogs(shell));
  }
  if (mode == "typing") std::_Exit(run_typing(shell));
  probe.shell = &shell;
  if (probe.stalls != nullptr) {
    // Noted from the start; only ticks around the marked store count.
    probe.stalls->ticks.reserve(1 << 16);
    g_timeout_add(5, shell_probe::stall_heartbeat, probe.stalls);
  }
  g_signal_connect(shell.web_view(), "load-changed", G_CALLBACK(on_load_changed), &probe);
  shell.load(shell::kPageStartUrl);
  gtk_widget_show_all(GTK_WIDGET(shell.window()));
  gtk_main();
  std::fflush(stdout);
  std::_Exit(probe.status);
}
