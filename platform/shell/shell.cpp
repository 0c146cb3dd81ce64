#include "platform/shell/shell.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.hpp"

namespace velk::shell {

namespace {

// Injected into the page before its own scripts run: `window.velk.invoke(name, args)` returns a
// Promise of the command's JSON value, rejected with the command's error text. A third argument,
// a function, hears how far a long text has gone: (units taken by the window, units in all), once
// before the first part and after each part; a text sent whole is not reported.
//
// The page writes the arguments as JSON text, and the window hands that text to the command side
// unread: a large call (a blob to store) is read on the command's own thread, never on the
// window's. Messages:
//   [name, text]        a call
//   [name, "", id]      a call whose text follows in parts (id: a number of this page)
//   [id, part, last]    the next part of that text (last: true for the final one); answered null
//   [id]                the page gives up on that text
// Taking a message's text out of WebKit still costs the window's thread time in proportion to
// its length (about 5 ms a megabyte, several times that on a loaded machine), so a long text goes
// in parts of PART UTF-16 units, each sent once the window has taken the one before: the window
// runs between them, and a Lock pressed meanwhile waits for one part at most. The parts' buffers
// go back to WebKit on the window's thread (webkit_text_piece). Measured with that, 64 MiB stores
// with parts of 128 Ki, 512 Ki and 1 Mi units taken in turn, three runs each at load 11-16 and
// with eight busy loops added (load 24-35) on 8 cores: the worst of 20 Locks spread over a store
// was 8-19 ms above an idle Lock with 128 Ki (11-32 with 512 Ki, 19-33 with 1 Mi) and 23-59 ms
// at the higher load (124-458, 52-138); the stores took 5.1-7.0 s (3.9-5.5, 2.6-4.5) and
// 15-20 s (14-33, 11-16).
constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.velk;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var PART = 131072;
  var texts = 0;
  // Every reply, value or refusal, comes as the text of the message's error (see
  // PendingReply::deliver); a message settled any other way is not the wallet's reply.
  function settle(sent) {
    return Promise.resolve(sent).then(function () {
      throw 'invalid reply from the wallet';
    }, function (e) {
      var text = e && typeof e.message === 'string' ? e.message : (typeof e === 'string' ? e : '');
      var reply = null;
      try { reply = JSON.parse(text); } catch (ignored) { reply = null; }
      if (reply && reply.ok === true) return reply.value;
      throw reply && typeof reply.error === 'string' ? reply.error : 'invalid reply from the wallet';
    });
  }
  // The page's own fault in its progress function stops nothing.
  function tell(progress, taken, total) {
    if (typeof progress !== 'function') return;
    try { progress(taken, total); } catch (ignored) { /* ignored */ }
  }
  // Stops, giving the text up, once the call has been answered (a refused call reads no text).
  function sendParts(id, text, answered, progress) {
    var at = 0;
    function next() {
      if (at >= text.length) return undefined;
      if (answered()) throw 'answered';
      var end = Math.min(at + PART, text.length);
      var unit = text.charCodeAt(end - 1);
      if (end < text.length && unit >= 0xD800 && unit <= 0xDBFF) end -= 1;  // a pair stays whole
      var part = text.slice(at, end);
      at = end;
      return settle(post([id, part, at >= text.length])).then(function () {
        tell(progress, at, text.length);
        return next();
      });
    }
    tell(progress, 0, text.length);
    Promise.resolve().then(next).catch(function () {
      try {
        Promise.resolve(post([id])).catch(function () {});
      } catch (ignored) { /* the call is refused when the page goes */ }
    });
  }
  function invoke(name, args, progress) {
    var command = String(name);
    var text;
    try {
      text = stringify(args === undefined ? {} : args);
    } catch (e) {
      text = undefined;
    }
    // Arguments that JSON cannot write (a cycle, a BigInt, a function) are no message.
    if (typeof text !== 'string') return Promise.reject('invalid invoke message');
    var id = text.length > PART ? ++texts : 0;
    var sent;
    try {
      sent = id ? post([command, '', id]) : post([command, text]);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    var reply = settle(sent);
    if (id) {
      var over = false;
      reply.then(function () { over = true; }, function () { over = true; });
      sendParts(id, text, function () { return over; }, progress);
    }
    return reply;
  }
  Object.defineProperty(window, 'velk', {
    value: Object.freeze({ invoke: invoke }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";

constexpr const char* kMessageHandlerName = "velk";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace

bool post_to_main_thread(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

namespace {

// WebKit's buffers let go of off the main thread, waiting for it.
struct BufferReturns {
  std::mutex mu;
  std::vector<GBytes*> waiting;
};

BufferReturns& buffer_returns() {
  static auto* returns = new BufferReturns();  // lives as long as the process: any thread may post
  return *returns;
}

// How many buffers go back at a time before the main loop runs its other work again.
constexpr std::size_t kBuffersPerTurn = 16;

gboolean return_buffers(gpointer) {
  BufferReturns& returns = buffer_returns();
  std::vector<GBytes*> now;
  bool more = false;
  {
    std::lock_guard guard(returns.mu);
    const std::size_t n = std::min(returns.waiting.size(), kBuffersPerTurn);
    now.assign(returns.waiting.begin(), returns.waiting.begin() + static_cast<std::ptrdiff_t>(n));
    returns.waiting.erase(returns.waiting.begin(), returns.waiting.begin() + static_cast<std::ptrdiff_t>(n));
    more = !returns.waiting.empty();
  }
  for (GBytes* bytes : now) g_bytes_unref(bytes);
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void release_webkit_buffer(void* held) {
  auto* bytes = static_cast<GBytes*>(held);
  if (on_main_thread()) {
    g_bytes_unref(bytes);
    return;
  }
  BufferReturns& returns = buffer_returns();
  bool first = false;
  {
    std::lock_guard guard(returns.mu);
    first = returns.waiting.empty();
    returns.waiting.push_back(bytes);
  }
  // One source drains the queue; it is added by whoever finds the queue empty.
  if (first) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, return_buffers, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
}

}  // namespace

app::TextPiece webkit_text_piece(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return app::TextPiece(std::string_view(data != nullptr ? data : "", size), bytes, release_webkit_buffer);
}

// ---------------------------------------------------------------------------------------------
// The invoke bridge.

// One call of the page waiting for its reply. Its WebKit object is released on the main thread
// whatever thread lets go of it last.
//
// The reply is sent as text, never as a JavaScript value: WebKit reads a reply value with its own
// context for script messages, which it drops after a few idle seconds and makes anew. A value
// made in the message's context and sent after that (a command that ran longer) was read across
// two JavaScript machines, and the process ended with a heap fault.
struct PendingReply {
  WebKitScriptMessageReply* reply;

  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    auto release = [r] { webkit_script_message_reply_unref(r); };
    if (on_main_thread()) {
      release();
    } else {
      post_to_main_thread(release);
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The text the bridge script reads: {"ok":true,"value":...} or {"ok":false,"error":"..."}. Any
  // thread: a command's reply is written on the thread that answers it.
  static std::string reply_text(const app::CommandReply& outcome) {
    std::string text;
    if (outcome.ok) {
      text.reserve(outcome.text.size() + 22);
      text += "{\"ok\":true,\"value\":";
      text += outcome.text;
    } else {
      text = "{\"ok\":false,\"error\":";
      append_json_string(text, outcome.text);
    }
    text += '}';
    return text;
  }

  // Main thread only.
  void deliver_text(const std::string& text) { webkit_script_message_reply_return_error_message(reply, text.c_str()); }
  void deliver(const app::CommandReply& outcome) { deliver_text(reply_text(outcome)); }
};

struct Shell::Bridge {
  std::shared_ptr<app::Dispatcher> dispatcher;
  // Argument texts whose parts are still coming, by the page's number. A new document, or the end
  // of the page's process, drops them: their calls are refused.
  std::map<std::int64_t, app::ArgumentWriter> texts;
  ShellOptions options;
  bool development = false;
  WebKitWebView* view = nullptr;
  bool first_seen = false;
  std::span<const EmbeddedAsset> assets;
  std::string csp;

  bool sender_is_page() const {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    std::string_view u(uri);
    if (starts_with(u, kPageRoot)) return true;
    return development && starts_with(u, kDevServerRoot);
  }
};

namespace {

// Element `index` of the page's message; the caller unrefs it.
JSCValue* message_element(JSCValue* message, guint index) {
  return jsc_value_object_get_property_at_index(message, index);
}

// A string element as WebKit's own UTF-8 copy of it, handed over as it is; none when the element
// is not a string.
std::optional<app::TextPiece> message_text(JSCValue* message, guint index) {
  JSCValue* element = message_element(message, index);
  GBytes* bytes = jsc_value_is_string(element) ? jsc_value_to_string_as_bytes(element) : nullptr;
  g_object_unref(element);
  if (bytes == nullptr) return std::nullopt;
  return webkit_text_piece(bytes);
}

// The page's number for a text in parts: a whole number from 1 to 2^53.
std::optional<std::int64_t> message_text_id(JSCValue* message, guint index) {
  JSCValue* element = message_element(message, index);
  std::optional<std::int64_t> id;
  if (jsc_value_is_number(element)) {
    const double number = jsc_value_to_double(element);
    const bool whole = number >= 1 && number <= 9007199254740992.0 &&
                       number == static_cast<double>(static_cast<std::int64_t>(number));
    if (whole) id = static_cast<std::int64_t>(number);
  }
  g_object_unref(element);
  return id;
}

bool message_element_is(JSCValue* message, guint index, gboolean (*test)(JSCValue*)) {
  JSCValue* element = message_element(message, index);
  const bool is = test(element) != FALSE;
  g_object_unref(element);
  return is;
}

// [id, part, last] or [id]: the next part of a call's text, answered null at once.
void on_text_part(Shell::Bridge& bridge, JSCValue* message, std::int64_t id, PendingReply& pending) {
  auto writer = bridge.texts.find(id);
  if (writer == bridge.texts.end()) {
    pending.deliver({false, app::kInvalidMessageText});
    return;
  }
  std::optional<app::TextPiece> part = message_text(message, 1);
  if (!part) {
    bridge.texts.erase(writer);  // given up: the call is refused
  } else {
    writer->second.append(std::move(*part));
    const auto is_true = [](JSCValue* last) -> gboolean {
      return jsc_value_is_boolean(last) && jsc_value_to_boolean(last);
    };
    if (message_element_is(message, 2, is_true)) {
      writer->second.finish();
      bridge.texts.erase(writer);
    }
  }
  pending.deliver({true, "null"});
}

// The page's messages (see kBridgeScript). This thread only takes the strings out of WebKit's
// value and routes the call: the argument text goes to the command side in WebKit's own buffers,
// is read there, and the reply comes back as finished text.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* bridge = static_cast<Shell::Bridge*>(data);
  auto pending = std::make_shared<PendingReply>(reply);
  if (!bridge->sender_is_page()) {
    pending->deliver({false, "invoke is only available to the wallet page"});
    return TRUE;
  }
  if (!jsc_value_is_array(value)) {
    pending->deliver({false, app::kInvalidMessageText});
    return TRUE;
  }
  if (std::optional<std::int64_t> id = message_text_id(value, 0)) {
    on_text_part(*bridge, value, *id, *pending);
    return TRUE;
  }

  std::optional<app::TextPiece> name_text = message_text(value, 0);
  std::optional<app::TextPiece> args_text = message_text(value, 1);
  std::optional<std::int64_t> text_id;
  const bool in_parts = !message_element_is(value, 2, jsc_value_is_undefined);
  if (in_parts) text_id = message_text_id(value, 2);
  if (!name_text || !args_text || (in_parts && !text_id)) {
    pending->deliver({false, app::kInvalidMessageText});
    return TRUE;
  }
  // An empty name is still a name: the dispatcher refuses it as unknown.
  std::string name(name_text->view());
  std::optional<app::ArgumentText> args;
  if (text_id) {
    auto [text, writer] = app::ArgumentText::in_pieces();
    writer.append(std::move(*args_text));
    bridge->texts.insert_or_assign(*text_id, std::move(writer));  // a number used again gives the old text up
    args.emplace(std::move(text));
  } else {
    args.emplace(std::move(*args_text));
  }

  bool report_first = bridge->options.exit_after_first_command && !bridge->first_seen;
  if (report_first) {
    bridge->first_seen = true;
    std::fwrite(name.data(), 1, name.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Command bodies reply from their own threads (the dispatcher's command thread or a task's
  // worker), which also write the reply's text; the page's promise is settled on the main thread.
  // The dispatcher returns at once, so the window keeps handling events while a call's arguments
  // arrive and are read, and while a body waits on a lock of the state.
  app::ReplyChannel channel([pending, report_first](app::CommandReply outcome) {
    auto deliver = [pending, report_first, text = PendingReply::reply_text(outcome)] {
      pending->deliver_text(text);
      if (report_first) gtk_main_quit();
    };
    if (on_main_thread()) {
      deliver();
    } else {
      post_to_main_thread(std::move(deliver));
    }
  });
  if (!bridge->dispatcher) {
    channel.reject(app::command_not_found_text(name));
    return TRUE;
  }
  bridge->dispatcher->dispatch_command_text(name, std::move(*args), std::move(channel));
  return TRUE;
}

// A new document, or the end of the page's process: texts still in parts will not be finished.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell::Bridge*>(data)->texts.clear();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Shell::Bridge*>(data)->texts.clear();
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* bridge = static_cast<Shell::Bridge*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse response;
  if (uri != nullptr && path != nullptr && starts_with(uri, kPageRoot)) {
    response = serve_asset(bridge->assets, path, bridge->csp);
  } else {
    response = serve_asset({}, "/", bridge->csp);  // 404 with the policy
  }
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), response.reason.c_str());
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [key, value] : response.headers) soup_message_headers_append(headers, key.c_str(), value.c_str());
  // The header set replaces the content type given above: without it, "nosniff" makes WebKit
  // drop the style sheet.
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Only the page itself may be shown: every other navigation and every new window is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* bridge = static_cast<Shell::Bridge*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string_view u = uri ? uri : "";
    bool allowed = starts_with(u, kPageRoot) ||
                   (bridge->development && starts_with(u, kDevServerRoot)) ||
                   u == "about:blank";
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// WebDriver sessions drive the one window's view; no other view is ever created.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell::Bridge*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "VELK Wallet");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no browser menu in the wallet window
}

}  // namespace

Shell::Shell(AppConfig config, std::span<const EmbeddedAsset> assets, ShellOptions options)
    : config_(std::move(config)), assets_(assets), options_(options), bridge_(std::make_shared<Bridge>()) {
  bridge_->options = options_;
  bridge_->development = config_.development;
  bridge_->assets = assets_;
  bridge_->csp = config_.content_security_policy;
}

Shell::~Shell() = default;

void Shell::set_dispatcher(std::shared_ptr<app::Dispatcher> dispatcher) { bridge_->dispatcher = std::move(dispatcher); }

Status<> Shell::create_window() {
  if (window_ != nullptr) return ok_status;
  // The page's storage and WebKit's caches live in the wallet's own private directories.
  auto storage = prepare_web_storage_dirs();
  if (!storage) return err(std::move(storage).error());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", storage->data.c_str(), "base-cache-directory", storage->cache.c_str(), nullptr);
  // Kept for the life of the process, as the window is.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, bridge_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), bridge_.get());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::velk", G_CALLBACK(on_script_message), bridge_.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName,
                                                                               nullptr)) {
    g_object_unref(content);
    return err("the invoke bridge could not be registered");
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  bridge_->view = view_;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn in software and handed over in shared memory: the window process has no GL (see
  // init_gtk_without_gpu), and the wallet's page needs no GPU compositing.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The rest stays at WebKit's defaults: the cache model, memory-pressure limits and switching off
  // what the page does not use (media, WebGL, the back-forward cache, ...) each saved nothing
  // measurable for this one small page, whose processes' memory is library pages.
  webkit_settings_set_enable_developer_extras(settings, config_.development ? TRUE : FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), bridge_.get());
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), bridge_.get());
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), bridge_.get());
  if (!config_.development) g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);

  // The icon for this window and for every window opened after it (the native dialogs).
  if (GList* icons = window_icon_list()) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_role(window_, config_.window.label.c_str());
  gtk_window_set_title(window_, config_.window.title.c_str());
  gtk_window_set_default_size(window_, config_.window.width, config_.window.height);
  gtk_window_set_resizable(window_, config_.window.resizable ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return ok_status;
}

void Shell::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void Shell::run() {
  load(config_.development ? kDevServerRoot : kPageStartUrl);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_main();
}

}  // namespace velk::shell
