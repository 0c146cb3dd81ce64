#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the window "main", the page served from the
// executable through the "velk" URI scheme, the invoke bridge between the page and the command
// dispatcher, the way to the main thread and the native dialog presenter.
//
// Everything here runs on the main (GTK) thread unless a comment says otherwise.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/assets/app_config.hpp"
#include "platform/shell/assets/asset_table.hpp"
#include "app/core/argument_text.hpp"
#include "app/core/dispatcher.hpp"
#include "base/common/result.hpp"
#include "app/review/native_dialog.hpp"

namespace velk::shell {

struct ShellOptions {
  // Quit once the page's first command has been answered, after writing its name and a line
  // break to standard output (start-up checks and benchmarks; nothing else is written).
  bool exit_after_first_command = false;
  // Let WebKitWebDriver drive the page (end-to-end tests). Set only when the process was started
  // by the driver; it gives the driver this window's view and nothing else: secrets are entered
  // in the native dialogs, which WebDriver cannot reach.
  bool automation = false;
};

class Shell {
 public:
  Shell(AppConfig config, std::span<const EmbeddedAsset> assets, ShellOptions options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window "main" with its web view (not yet showing the page). Call once, after
  // gtk_init.
  Status<> create_window();
  // Commands of the page go to this dispatcher from now on.
  void set_dispatcher(std::shared_ptr<app::Dispatcher> dispatcher);
  // Loads the page and runs the event loop until the last window closes.
  void run();
  // Loads `url` (the page by default) without running the loop (benchmarks drive the loop).
  void load(const std::string& url);

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  struct Bridge;  // the page's side of the shell: dispatcher, page origin, assets

 private:
  AppConfig config_;
  std::span<const EmbeddedAsset> assets_;
  ShellOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
};

// gtk_init_check for this process, with GL kept out of it: GDK's GL support is off and the
// process has no EGL driver (the page is drawn in software). Call once, before any other GTK,
// GDK or EGL call and before other threads read the environment.
bool init_gtk_without_gpu(int* argc, char*** argv);

// Queues a job on the default main context (the GTK main thread). Safe from any thread.
bool post_to_main_thread(std::function<void()> job);

// A piece of a call's argument text held in WebKit's own buffer (`bytes`, taken). Whatever thread
// lets go of it, the buffer goes back on the main thread, the thread WebKit made it on: freed on a
// command's thread, WebKit's allocator has its threads wait on its lock (the window's message
// thread among them, and with it a Lock pressed meanwhile). The buffers let go of at about the
// same time go back together, a few at a time between the main loop's other work.
app::TextPiece webkit_text_piece(GBytes* bytes);

// The sizes of the application icon given to the window (and to the native dialogs); the
// executable also holds 256 pixels, which only the installed icon theme needs.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};
// The icon of `size` pixels from a table of hicolor-layout images ("/<n>x<n>/apps/<id>.png"),
// decoded; null when the table has none of that size or it is not a PNG of exactly that size.
// The caller owns the result (g_object_unref).
GdkPixbuf* decode_icon(std::span<const EmbeddedAsset> table, int size);
// The application icon at each of kWindowIconSizes, from the images in the executable; a list
// the caller frees with g_list_free_full(list, g_object_unref). Sizes that do not decode are left
// out.
GList* window_icon_list();

// Native dialogs as GTK dialogs, modal over `parent` (may be null).
std::shared_ptr<review::DialogPresenter> make_gtk_dialog_presenter(GtkWindow* parent);

// The application data directory: $XDG_DATA_HOME/org.uvelk.wallet, or
// ~/.local/share/org.uvelk.wallet when XDG_DATA_HOME is unset or not absolute.
Result<std::filesystem::path> resolve_app_data_dir();
// The application cache directory: $XDG_CACHE_HOME/org.uvelk.wallet, or
// ~/.cache/org.uvelk.wallet when XDG_CACHE_HOME is unset or not absolute.
Result<std::filesystem::path> resolve_app_cache_dir();

// Where WebKit keeps what the page stores (local storage, IndexedDB, ...) and its caches: inside
// the wallet's own directories instead of WebKit's default ones named after the executable.
inline constexpr const char* kWebDataDirName = "webkit";
struct WebStorageDirs {
  std::filesystem::path data;   // the application data directory's "webkit"
  std::filesystem::path cache;  // the application cache directory
};
// "webkit" in the application data directory and the application cache directory, created
// (with missing parents) with mode 0700. A directory that is a link, not a directory or owned by
// another user is refused, and one that exists is made private again.
Result<WebStorageDirs> prepare_web_storage_dirs(const std::filesystem::path& app_data_dir,
                                                const std::filesystem::path& app_cache_dir);
// The same for the directories resolved from the environment.
Result<WebStorageDirs> prepare_web_storage_dirs();

}  // namespace velk::shell
