#include "startup/run_app.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/posix_file.hpp"
#include "platform/protect/data_protection.hpp"
#include "platform/shell/assets/page_assets.hpp"
#include "platform/shell/shell.hpp"
#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "app/core/task_runtime.hpp"
#include "app/core/wallet_state.hpp"
#include "app/review/native_dialog.hpp"
#include "app/settings/settings.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/journal/outstanding.hpp"
#include "vault/lifecycle/replacement.hpp"

namespace velk::startup {

namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

[[noreturn]] void panic(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::_Exit(101);
}

// Built once on the start-up thread.
struct AppContext {
  shell::AppConfig config;
  std::shared_ptr<const velk::settings::Settings> settings;
  std::span<const shell::EmbeddedAsset> assets;
};

// The data directory holds the vault: it is created private, and one that exists must be this
// user's own directory (not a link) and is tightened to 0700. Anything else stops the start,
// saying why. Other failures are left to the file operations that follow.
Status<> create_private_directory(const std::filesystem::path& dir) {
  auto made = posix::make_private_directory(dir);
  if (!made && made.error().refused())
    return err("refusing to start: the application data directory " + dir.string() + " " + made.error().what);
  return ok_status;
}

}  // namespace

bool run_on_startup_thread(const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

Status<> setup_app(const app::Services& services, app::StateRegistry& registry) {
  auto dir = services.app_data_dir();
  if (!dir) panic("app data dir: " + dir.error());
  if (auto made = create_private_directory(*dir); !made) return made;
  const std::filesystem::path vault_path = *dir / "vault.json";

  auto recovered = lifecycle::recover_vault_lifecycle(vault_path, services.journal_memo.get());
  if (!recovered) return err("vault lifecycle recovery failed: " + vault_error_message(recovered.error()));

  auto state = std::make_shared<app::WalletState>(vault_path, services.clock);
  registry.manage(state);
  auto started = state->start_idle_lock_thread();
  if (!started) return err(std::move(started).error());
  return ok_status;
}

int run_app(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--exit-after-first-command") {
      options.exit_after_first_command = true;
    } else if (arg == "--automation") {
      // WebKitWebDriver starts the program with the address of its inspector connection in the
      // environment; without it the switch is refused.
      const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
      if (inspector == nullptr || *inspector == '\0') {
        std::fputs("--automation is only accepted when started by WebKitWebDriver\n", stderr);
        return 2;
      }
      options.automation = true;
    } else {
      std::fprintf(stderr, "unknown option: %s\n", argv[i]);
      return 2;
    }
  }

  std::optional<AppContext> context;
  bool context_failed = false;
  bool started = run_on_startup_thread([&] {
    try {
      auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
#ifdef VELK_SHELL_DEV_SERVER
      constexpr bool development = true;
#else
      constexpr bool development = false;
#endif
      context.emplace(AppContext{shell::build_app_config(*settings, development), settings, shell::embedded::page_assets()});
    } catch (const std::exception&) {
      context_failed = true;
    }
  });
  if (!started) panic("unable to create thread with 8MiB stack");
  if (context_failed || !context) {
    std::fputs("the application context could not be built\n", stderr);
    return 101;
  }

  if (!shell::init_gtk_without_gpu(&argc, &argv)) panic("error while running VELK wallet: cannot open the display");

  auto table = commands::build_command_table();
  if (!table) panic("error while running VELK wallet: " + table.error());

  shell::Shell shell(context->config, context->assets, options);
  auto window = shell.create_window();
  if (!window) panic("error while running VELK wallet: " + window.error());

  // The services, built once here and handed to every command body.
  auto dialogs = std::make_shared<review::DialogHost>();
  dialogs->post = shell::post_to_main_thread;
  dialogs->presenter = shell::make_gtk_dialog_presenter(shell.window());
  app::Services services;
  services.resolve_app_data_dir = shell::resolve_app_data_dir;
  services.settings = context->settings;
  services.protection =
      std::make_shared<const protect::LinuxDataProtection>(protect::LinuxDataProtection::system_options());
  services.dialogs = std::move(dialogs);
  auto transport = net::HttpTransport::create();
  if (!transport) panic("error while running VELK wallet: " + net::http_error_text(transport.error()));
  services.http = std::move(*transport);

  auto registry = std::make_shared<app::StateRegistry>();
  auto runtime = std::make_shared<app::TaskRuntime>();
  auto dispatcher = std::make_shared<app::Dispatcher>(*table, app::ShellContext{registry, services}, runtime);

  auto setup = setup_app(services, *registry);
  if (!setup) {
    std::fprintf(stderr, "%s\n", setup.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The journals' records verified once in the background, while the person unlocks: the first
  // payment and the first list then look at each file instead of verifying the whole history.
  // It takes no lock and changes nothing, so neither the window nor a command waits for it.
  if (const auto state = registry->wallet_state(); state && services.journal_memo) {
    (void)runtime->spawn([memo = services.journal_memo, vault_path = state->vault_path()] {
      journal::warm_record_memo(vault_path, *memo);
    });
  }
  shell.set_dispatcher(dispatcher);
  shell.run();

  // The event loop has ended with the last window: the process ends here, without clean-up of
  // its own (running commands and the idle-lock thread end with it).
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace velk::startup
