#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/chromium/chromium_host.h"
#include "app/desktop/menu_bar.h"
#include "app/desktop/tray.h"
#include "app/desktop/webview_window.h"
#include "app/host/command_table.h"
#include "app/host/desktop_host.h"
#include "app/host/resolver.h"
#include "app/panes/pane_registry.h"
#include "app/shell/asset_scope.h"
#include "app/shell/browser_lifecycle.h"
#include "app/shell/command_log.h"
#include "app/shell/framework_commands.h"
#include "app/shell/injected_notices.h"
#include "app/shell/menu_model.h"
#include "app/shell/shell_state.h"
#include "app/shell/vault_settings.h"
#include "base/file.h"
#include "runtime/runtime.h"

namespace tavolen::app::desktop {

// What the core's boot hands the main thread: the linked client, or the
// boot's error, and the project directories the asset scope opens.
struct CoreStart {
  std::expected<client::CoreClient, base::Error> linked;
  std::vector<std::filesystem::path> project_dirs;
};

struct AppOptions {
  // Lets WebKitWebDriver drive the main window (the display tests' switch).
  bool allow_automation = false;
  // Prints "first-paint <ns since the epoch>" on standard output when the
  // page first reports that it has painted (used by the start-up benchmark).
  bool report_first_paint = false;
  // Paints the main window through WebKit's compositor
  // (TAVOLEN_WEBKIT_COMPOSITING); software painting otherwise.
  bool webkit_compositing = false;
  // The page a new browser tab opens when none is asked for; none keeps the
  // tab model's own. With automation only: the display tests point it at a
  // page they serve on loopback, and keep Chromium off the network.
  std::optional<std::string> browser_default_page;
};

// The desktop application: the main window with the interface, the tray
// item and the menu bar, the interface commands and events, and the
// application's life from set-up to exit. Lives on the main thread; other
// threads reach it only through the DesktopHost it hands out.
class DesktopApp : public std::enable_shared_from_this<DesktopApp> {
 public:
  DesktopApp(runtime::Runtime& runtime, VaultSettings vault, AppOptions options);
  ~DesktopApp();

  // Makes the main window (hidden) and starts loading the interface.
  void build();

  // Starts the core's boot and link in process (on the runtime), builds the
  // tray and the menu bar, and fits and shows the main window; the page
  // goes on loading meanwhile and its calls to the core wait for the link.
  // Once the core is linked (on_core_started), opens the vault and the
  // projects to the page's asset URLs, hands the client to the commands,
  // records the vault and starts the focus listener on `focus` (when open).
  // Fails with the tray's error; a boot that fails ends the event loop
  // (see boot_error). The descriptor is closed on either failure.
  std::expected<void, base::Error> setup(base::FileDescriptor focus);

  // Runs the native event loop until the application exits; then the exit
  // sequence. Gives the exit status.
  int run_event_loop();

  // Why the core did not boot, once the event loop ended for it (the
  // run's exit status is then 101).
  const std::optional<base::Error>& boot_error() const { return boot_error_; }

  // Whether the application asked to start again after its exit.
  bool restart_requested() const { return restart_requested_; }

  // The desktop as the shell's commands and tasks see it (any thread).
  std::shared_ptr<DesktopHost> host();

  // The embedded browser's start and exit (set before the event loop runs).
  void set_browser_hooks(BrowserHooks hooks) { browser_.set_hooks(std::move(hooks)); }

  // The main window (after build).
  WebviewWindow* window() const { return window_.get(); }

  // Main-thread operations behind DesktopHost.
  void emit_to_page(const std::string& event, const nlohmann::json& payload);
  void emit_text_to_page(const std::string& event, const std::string& payload);
  void show_main_window();
  void request_restart();
  void pick_folder(const std::string& title, std::function<void(std::optional<std::string>)> done);
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done);
  void show_error(const std::string& title, const std::string& message);
  void exit_application(int status);

 private:
  void on_command(const CommandMessage& message);
  void run_framework_command(const FrameworkCommandInfo& info, const CommandMessage& message,
                             const Resolver& resolver);
  void on_page_event(const std::string& event);
  void on_menu_item(const std::string& id);
  void on_menu_role(MenuRole role);
  void open_vault_or_report(const std::string& folder);
  void on_core_started(const std::filesystem::path& data_dir, CoreStart start);
  void open_asset_scope(const std::filesystem::path& data_dir,
                        const std::vector<std::filesystem::path>& project_dirs);
  std::expected<void, base::Error> setup_tray(const std::filesystem::path& data_dir);
  void setup_menu_bar();
  std::shared_ptr<browser::EmbeddedBrowser> make_tab_model();
  void setup_browser_panes();
  void prepare_chromium();
  void save_window_state();
  std::filesystem::path window_state_file() const;
  Resolver resolver_for(std::uint64_t id);

  runtime::Runtime& runtime_;
  VaultSettings vault_;
  AppOptions options_;
  std::shared_ptr<AssetScope> asset_scope_;
  std::shared_ptr<InjectedNotices> injected_notices_;  // automation only
  std::shared_ptr<CommandLog> command_log_;            // automation only
  std::shared_ptr<DesktopHost> host_;
  std::unique_ptr<ShellState> shell_;
  CommandTable commands_;  // the page's commands, over shell_
  std::unique_ptr<WebviewWindow> window_;
  std::unique_ptr<Tray> tray_;
  BrowserLifecycle browser_;
  std::shared_ptr<panes::PaneRegistry> pane_registry_;
  std::shared_ptr<chromium::ChromiumHost> chromium_;  // when Chromium was found; started on need
  GdkPixbuf* icon_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  std::unique_ptr<MenuBar> menu_bar_;  // outlives the window's widgets
  base::FileDescriptor focus_;         // until the core is linked
  std::optional<base::Error> boot_error_;
  bool painted_ = false;
  bool restart_requested_ = false;
  int exit_status_ = 0;
};

}  // namespace tavolen::app::desktop
