// Test and benchmark driver for the shell: opens the real shell window with the real invoke
// bridge on the fixture page, with a small command table of its own, runs one script in the
// page and prints what the script returns.
//
//   velk_shell_probe bridge        calls through the bridge and prints the outcomes as JSON
//   velk_shell_probe bench <n>     calls app_version n times, prints the median round trip (us)

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "src/app/core_commands.hpp"
#include "src/app/dispatcher.hpp"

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
await settle('echo', () => window.velk.invoke('probe_echo', { value: { list: [1, 'two', null, true], n: -5 } }));
await settle('failing', () => window.velk.invoke('probe_fail', {}));
await settle('async_echo', () => window.velk.invoke('probe_async_echo', { value: 'é ü "q"' }));
const parallel = await Promise.all([1, 2, 3, 4, 5].map((i) => window.velk.invoke('probe_async_echo', { value: i })));
out.parallel = parallel;
out.frozen = Object.isFrozen(window.velk);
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

app::CommandResult echo_value(app::CommandCall& call) {
  const Json& args = call.args();
  auto it = args.is_object() ? args.find("value") : args.end();
  if (it == args.end()) return err("no value");
  return app::ReplyValue::from_json(*it);
}

struct Probe {
  shell::Shell* shell = nullptr;
  std::string script;
  int count = 0;
  bool started = false;
  int status = 1;
};

void on_result(GObject* object, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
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

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  Probe probe;
  if (mode == "bridge") {
    probe.script = kBridgeScript;
  } else if (mode == "bench" && argc > 2) {
    probe.script = kBenchScript;
    probe.count = std::atoi(argv[2]);
  } else {
    std::fprintf(stderr, "usage: velk_shell_probe bridge | bench <count>\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 3;
  }

  auto table = std::make_shared<app::CommandTable>();
  app::register_state_commands(*table);
  table->add({"probe_echo", app::CommandKind::sync, app::IdleCheck::none, echo_value});
  table->add({"probe_async_echo", app::CommandKind::async, app::IdleCheck::none, echo_value});
  table->add({"probe_fail", app::CommandKind::sync, app::IdleCheck::none,
              [](app::CommandCall&) -> app::CommandResult { return err("probe failure: \"quoted\"\nline"); }});
  auto registry = std::make_shared<app::StateRegistry>();
  auto dispatcher = std::make_shared<app::Dispatcher>(table, app::ShellContext{registry, app::AppHandle{}},
                                                      std::make_shared<app::TaskRuntime>());

  shell::AppConfig config = shell::build_app_config(built_in_settings(), false);
  shell::Shell shell(config, shell::embedded::fixture_assets());
  if (!shell.create_window()) return 4;
  shell.set_dispatcher(dispatcher);
  probe.shell = &shell;
  g_signal_connect(shell.web_view(), "load-changed", G_CALLBACK(on_load_changed), &probe);
  shell.load(shell::kPageStartUrl);
  gtk_widget_show_all(GTK_WIDGET(shell.window()));
  gtk_main();
  std::fflush(stdout);
  std::_Exit(probe.status);
}
