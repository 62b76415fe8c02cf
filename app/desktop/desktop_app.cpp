#include "app/desktop/desktop_app.h"

#include <cstdio>
#include <iostream>
#include <thread>
#include <utility>
#include <variant>

#include "app/desktop/app_icon.h"
#include "app/desktop/chromium_pane_host.h"
#include "app/desktop/import_picker.h"
#include "app/desktop/main_queue.h"
#include "app/desktop/main_window.h"
#include "app/desktop/menu_bar.h"
#include "app/desktop/native_dialogs.h"
#include "app/host/command_args.h"
#include "app/import/system_browser.h"
#include "app/panes/browser_pane_view.h"
#include "app/shell/browser_action_relay.h"
#include "app/shell/focus_socket.h"
#include "app/shell/new_window.h"
#include "app/shell/notification_pump.h"
#include "app/shell/pane_router.h"
#include "app/shell/path_text.h"
#include "app/shell/project_dirs.h"
#include "app/shell/shell_commands.h"
#include "app/shell/system_prompt.h"
#include "app/shell/terminal_action_relay.h"
#include "app/shell/webview_config.h"
#include "app/shell/window_state.h"
#include "base/log.h"
#include "base/wall_clock.h"
#include "core/error.h"
#include "core/link/start_core_link.h"
#include "core/model_client/model_table.h"
#include "core/service/provider_keys.h"
#include "runtime/task.h"

namespace tavolen::app::desktop {

namespace fs = std::filesystem;

namespace {

// The desktop for other threads: every call goes to the main thread, and
// does nothing once the application is gone.
class HostProxy final : public DesktopHost {
 public:
  explicit HostProxy(std::weak_ptr<DesktopApp> app) : app_(std::move(app)) {}

  void emit(std::string event, nlohmann::json payload) override {
    on_main([event = std::move(event), payload = std::move(payload)](DesktopApp& app) {
      app.emit_to_page(event, payload);
    });
  }
  void emit_text(std::string event, std::string payload) override {
    on_main([event = std::move(event), payload = std::move(payload)](DesktopApp& app) {
      app.emit_text_to_page(event, payload);
    });
  }
  void show_main_window() override {
    on_main([](DesktopApp& app) { app.show_main_window(); });
  }
  void restart() override {
    on_main([](DesktopApp& app) { app.request_restart(); });
  }
  void pick_folder(std::string title,
                   std::function<void(std::optional<std::string>)> done) override {
    on_main([title = std::move(title), done = std::move(done)](DesktopApp& app) mutable {
      app.pick_folder(title, std::move(done));
    });
  }
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    on_main([done = std::move(done)](DesktopApp& app) mutable { app.pick_items(std::move(done)); });
  }
  void show_error(std::string title, std::string message) override {
    on_main([title = std::move(title), message = std::move(message)](DesktopApp& app) {
      app.show_error(title, message);
    });
  }
  // Starts the browser (or Chrome) from the calling thread: it only spawns
  // a process or asks GIO's launcher, neither of which needs the window.
  std::expected<void, base::Error> open_sign_in_page(const std::string& url,
                                                     bool prefer_chrome) override {
    return import::open_system_browser(url, prefer_chrome);
  }

 private:
  template <class F>
  void on_main(F work) {
    post_to_main([app = app_, work = std::move(work)]() mutable {
      if (auto alive = app.lock()) work(*alive);
    });
  }

  std::weak_ptr<DesktopApp> app_;
};

std::string model_from_env() {
  // Present but empty counts: the core then gets the empty model id.
  return base::text_variable(base::process_env, "TAVOLEN_MODEL")
      .value_or(std::string(core::model_client::kDefaultModel));
}

// Boots the core and links it, then lists the projects whose files the
// page may show; hands the outcome to `done` (on a runtime thread).
runtime::Awaitable<void> boot_and_link(runtime::Executor executor,
                                       core::service::BootSettings settings,
                                       core::link::NotificationPump pump,
                                       core::link::ServeWrapper around_serve,
                                       std::function<void(CoreStart)> done) {
  // The keys stay where TAVOLEN_VAULT (else the default data directory)
  // puts them, whichever vault the window opened.
  auto model_client = core::service::provider_client_sharing_keys(
      settings, core::service::KeysPlace::kByEnvironment);
  auto starting =
      core::link::start_core_link(executor, std::move(model_client), std::move(settings),
                                  std::move(pump), std::move(around_serve));
  // Named first: an awaited value straight in an aggregate's initializer
  // is destroyed twice by this compiler's coroutines.
  auto linked = co_await std::move(starting);
  CoreStart start{std::move(linked), {}};
  if (start.linked) {
    auto listing = list_project_dirs(*start.linked);
    start.project_dirs = co_await std::move(listing);
  }
  done(std::move(start));
}

}  // namespace

DesktopApp::DesktopApp(runtime::Runtime& runtime, VaultSettings vault, AppOptions options)
    : runtime_(runtime),
      vault_(std::move(vault)),
      options_(std::move(options)),
      asset_scope_(std::make_shared<AssetScope>()) {}

DesktopApp::~DesktopApp() {
  tray_.reset();
  window_.reset();
  if (accelerators_) g_object_unref(accelerators_);
  if (icon_) g_object_unref(icon_);
}

std::shared_ptr<DesktopHost> DesktopApp::host() {
  if (!host_) host_ = std::make_shared<HostProxy>(weak_from_this());
  return host_;
}

void DesktopApp::build() {
  shell_ =
      std::make_unique<ShellState>(runtime_.executor(), host(), vault_, nullptr, make_tab_model());
  commands_ = shell_commands(*shell_);
  if (options_.allow_automation) command_log_ = std::make_shared<CommandLog>();
  icon_ = make_app_icon();
  gtk_window_set_default_icon(icon_);
  window_ = std::make_unique<WebviewWindow>(
      embedded_web_assets(), asset_scope_,
      WebviewOptions{options_.allow_automation, options_.webkit_compositing},
      [this](const CommandMessage& message) { on_command(message); });
  hide_on_close(window_->window());
  accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window_->window(), accelerators_);
  restore_window_state(window_->window(), window_state_file(),
                       std::string(kWebviewConfig.window_label));
  setup_browser_panes();
  // The page loads while the core boots (see setup); its calls to the core
  // wait for the link.
  window_->load();
}

std::shared_ptr<browser::EmbeddedBrowser> DesktopApp::make_tab_model() {
  browser::BrowserOptions options;
  if (options_.allow_automation && options_.browser_default_page) {
    options.default_page = *options_.browser_default_page;
    // Window tests serve their pages on 127.0.0.1, so under automation an
    // agent may open loopback too; every other refused address stays refused.
    options.agent_egress = browser::agent_egress_guard([](const runtime::IpAddress& address) {
      return !address.is_loopback() && runtime::ip_is_blocked(address);
    });
  }
  return browser::EmbeddedBrowser::create(host(), std::move(options));
}

// The tabs' views go into the overlay over the web view, placed by the
// interface's rectangles scaled by the web view's zoom. Chromium starts when
// it is first needed (see prepare_chromium); the exit takes the views, the
// off-screen engines and then Chromium down, in that order.
void DesktopApp::setup_browser_panes() {
  pane_registry_ = std::make_shared<panes::PaneRegistry>(
      panes::MainThread{[](std::function<void()> work) { post_to_main(std::move(work)); },
                        [] { return on_main_thread(); }});
  WebKitWebView* view = window_->view();
  pane_registry_->set_container(std::make_shared<panes::OverlayPaneContainer>(
      window_->overlay(), [view] { return webkit_web_view_get_zoom_level(view); }));
  prepare_chromium();
  auto weak = weak_from_this();
  BrowserHooks hooks;
  hooks.remove_panes = [registry = pane_registry_] { registry->remove_windowed_panes(); };
  hooks.release_engines = [weak] {
    if (auto app = weak.lock()) app->shell_->browser().release_chromium_engines();
  };
  hooks.shut_down = [weak] {
    auto app = weak.lock();
    if (app && app->chromium_) app->chromium_->shutdown();
  };
  set_browser_hooks(std::move(hooks));
}

// Chromium is a heavy process here (several processes, some 200 MiB), so
// it starts when it is first needed, not with the window: when a tab is
// opened (the browser pane shown, a new tab, an agent's browser action).
// What is sent to it meanwhile waits in its DevTools pipe, and the first tab
// shows its loading state until Chromium answers.
void DesktopApp::prepare_chromium() {
  auto options = chromium::application_host_options(vault_.current_vault_dir(), std::cerr);
  // Without Chromium no pane host: opening a tab answers that Chromium is
  // not available.
  if (!options.chromium) return;
  if (options_.allow_automation) options.extra_args = chromium::quiet_test_switches();
  chromium_ = std::make_shared<chromium::ChromiumHost>(std::move(options));
  shell_->browser().install_pane_host(std::make_shared<ChromiumPaneHost>(
      chromium_, pane_registry_,
      [](std::function<void()> work) { post_to_main(std::move(work)); }));
}

std::expected<void, base::Error> DesktopApp::setup(base::FileDescriptor focus) {
  const fs::path data_dir = vault_.current_vault_dir();
  core::service::BootSettings settings;
  settings.data_dir = data_dir;
  settings.model = model_from_env();
  settings.default_system_prompt = std::string(default_system_prompt());
  settings.app_name = "tavolen-app";
  settings.app_version = std::string(kWebviewConfig.version);
  auto targets = std::make_shared<PaneRouter>(runtime_.executor(), host(),
                                              shell_->terminals_handle(), shell_->browser_handle());
  core::link::NotificationPump pump = [targets](client::NotificationStream stream,
                                                client::CoreClient client) {
    return notification_pump(std::move(stream), std::move(client), targets);
  };
  core::link::ServeWrapper around_serve;
  if (options_.allow_automation) {
    injected_notices_ = std::make_shared<InjectedNotices>();
    around_serve = [notices = injected_notices_](core::link::ServeTask serve) {
      return notices->around(std::move(serve));
    };
  }
  // The core boots on the runtime while the window shows and its page
  // loads: the page's calls to the core wait for the link (see
  // CoreClientSlot), and on_core_started takes it from there.
  shell_->expect_core_client();
  focus_ = std::move(focus);
  auto done = [weak = weak_from_this(), data_dir](CoreStart start) {
    post_to_main([weak, data_dir, start = std::make_shared<CoreStart>(std::move(start))] {
      if (auto app = weak.lock()) app->on_core_started(data_dir, std::move(*start));
    });
  };
  runtime::spawn(runtime_.executor(),
                 boot_and_link(runtime_.executor(), std::move(settings), std::move(pump),
                               std::move(around_serve), std::move(done)))
      .detach();
  if (auto tray = setup_tray(data_dir); !tray) return std::unexpected(tray.error());
  setup_menu_bar();
  fit_and_present(window_->window());
  return {};
}

void DesktopApp::on_core_started(const fs::path& data_dir, CoreStart start) {
  if (!start.linked) {
    // As a failed set-up: the event loop ends without the exit sequence
    // and run() reports the error; calls that waited for the core find none.
    boot_error_ = start.linked.error();
    shell_->abandon_core_client();
    focus_ = base::FileDescriptor();
    gtk_main_quit();
    return;
  }
  // The scope opens before the page's calls go on, so no answer names a
  // file the page may not load yet.
  open_asset_scope(data_dir, start.project_dirs);
  shell_->register_core_client(*start.linked);
  std::thread([vault = vault_] {
    vault.record_vault_opened(path_text(vault.current_vault_dir()));
  }).detach();
  if (focus_) {
    spawn_focus_listener(runtime_.executor(), std::move(focus_),
                         [host = host()] { host->show_main_window(); });
  }
}

void DesktopApp::open_asset_scope(const fs::path& data_dir,
                                  const std::vector<fs::path>& project_dirs) {
  auto allow = [this](const fs::path& dir) {
    if (auto allowed = asset_scope_->allow_directory(dir); !allowed) {
      base::log().warn("asset scope: {}: {}", dir.native(), allowed.error().to_string());
    }
  };
  allow(data_dir / "vault");
  for (const auto& project : project_dirs) allow(project);
}

std::expected<void, base::Error> DesktopApp::setup_tray(const fs::path& data_dir) {
  const TrayLabels labels =
      tray_labels(vault_.is_default_vault_dir(data_dir), vault_display_name(data_dir));
  auto weak = weak_from_this();
  auto tray = Tray::create(labels, icon_,
                           {
                               .open =
                                   [weak] {
                                     if (auto app = weak.lock()) app->show_main_window();
                                   },
                               .quit =
                                   [weak] {
                                     if (auto app = weak.lock()) app->exit_application(0);
                                   },
                           });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void DesktopApp::setup_menu_bar() {
  menu_bar_ = std::make_unique<MenuBar>(
      window_->layout(), vault_menu_bar(vault_.recent_vault_dirs()), accelerators_,
      MenuBar::Handlers{[this](const std::string& id) { on_menu_item(id); },
                        [this](MenuRole role) { on_menu_role(role); }});
}

void DesktopApp::show_main_window() {
  if (window_) present_window(window_->window());
}

void DesktopApp::emit_to_page(const std::string& event, const nlohmann::json& payload) {
  if (window_) window_->emit(event, payload);
}

void DesktopApp::emit_text_to_page(const std::string& event, const std::string& payload) {
  if (window_) window_->emit_text(event, payload);
}

void DesktopApp::request_restart() {
  restart_requested_ = true;
  exit_application(0);
}

void DesktopApp::exit_application(int status) {
  exit_status_ = status;
  gtk_main_quit();
}

int DesktopApp::run_event_loop() {
  gtk_main();
  // A core that did not boot ends the application as a failed set-up did:
  // nothing of the exit sequence runs, nothing is saved.
  if (boot_error_) return 101;
  // The exit sequence: the browser's pane views, its off-screen engines and
  // the browser itself end in that order. The terminals' masters close, so
  // their shells see the terminals hang up.
  save_window_state();
  browser_.run_exit();
  shell_->terminals().hang_up_all();
  return exit_status_;
}

void DesktopApp::pick_folder(const std::string& title,
                             std::function<void(std::optional<std::string>)> done) {
  desktop::pick_folder(window_ ? window_->window() : nullptr, title, std::move(done));
}

void DesktopApp::pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) {
  show_import_picker(window_ ? window_->window() : nullptr, std::move(done));
}

void DesktopApp::show_error(const std::string& title, const std::string& message) {
  show_error_dialog(window_ ? window_->window() : nullptr, title, message);
}

void DesktopApp::open_vault_or_report(const std::string& folder) {
  std::string message;
  std::error_code error;
  if (!folder.empty() && fs::is_directory(folder, error)) {
    auto opened = open_in_new_window(folder);
    if (opened) return;
    message = core::IoError::from(opened.error()).message;
  } else {
    message = "Not a folder: " + folder;
  }
  base::log().warn("open vault in new window failed: {}", message);
  show_error("Couldn't open vault", message);
}

void DesktopApp::on_menu_item(const std::string& id) {
  const MenuRequest request = classify_menu_item(id);
  if (std::holds_alternative<OpenVaultPicker>(request)) {
    auto weak = weak_from_this();
    pick_folder("Choose a vault folder", [weak](std::optional<std::string> folder) {
      auto app = weak.lock();
      if (app && folder) app->open_vault_or_report(*folder);
    });
  } else if (const auto* recent = std::get_if<OpenRecentVault>(&request)) {
    open_vault_or_report(recent->path);
  }
}

void DesktopApp::on_menu_role(MenuRole role) {
  if (role == MenuRole::Quit) return exit_application(0);
  run_window_role(role, window_->window(), window_->view(), std::string(kWebviewConfig.version),
                  icon_);
}

Resolver DesktopApp::resolver_for(std::uint64_t id) {
  return Resolver([weak = weak_from_this(), id](bool ok, nlohmann::json value) {
    post_to_main([weak, id, ok, value = std::move(value)] {
      if (auto app = weak.lock(); app && app->window_) app->window_->reply(id, ok, value);
    });
  });
}

void DesktopApp::on_command(const CommandMessage& message) {
  Resolver resolver = resolver_for(message.id);
  // The log's own reads are the test's, not the page's traffic.
  if (command_log_ && message.command != "fw.automation.command_log") {
    const std::size_t place = command_log_->record(message.command, message.args);
    resolver =
        Resolver([log = command_log_, place, delivered = resolver](bool ok, nlohmann::json value) {
          log->settle(place, ok, value);
          if (ok) {
            delivered.resolve(std::move(value));
          } else {
            delivered.reject(value.is_string() ? value.get<std::string>() : value.dump());
          }
        });
  }
  if (message.command.starts_with(kFrameworkCommandPrefix)) {
    const FrameworkCommandInfo* info = find_framework_command(message.command);
    if (info == nullptr || (info->automation_only && !options_.allow_automation)) {
      resolver.reject("Command " + message.command + " not found");
    } else if (!info->granted_to_page) {
      resolver.reject(message.command + " not allowed: the window's permissions do not grant it");
    } else {
      run_framework_command(*info, message, resolver);
    }
    return;
  }
  if (!commands_.dispatch(message.command, message.args, resolver)) {
    resolver.reject("Command " + message.command + " not found");
  }
}

void DesktopApp::run_framework_command(const FrameworkCommandInfo& info,
                                       const CommandMessage& message, const Resolver& resolver) {
  GtkWindow* window = window_->window();
  const CommandArgs args(info.name, message.args);
  switch (info.command) {
    case FrameworkCommand::EventEmit: {
      auto event = args.text("event");
      if (!event) return resolver.reject(event.error());
      on_page_event(*event);
      return resolver.resolve(nullptr);
    }
    case FrameworkCommand::WindowStartDragging:
      begin_move_with_pointer(window);
      return resolver.resolve(nullptr);
    case FrameworkCommand::WindowToggleMaximize:
      toggle_maximized(window);
      return resolver.resolve(nullptr);
    case FrameworkCommand::WindowIsMaximized:
      return resolver.resolve(gtk_window_is_maximized(window) == TRUE);
    case FrameworkCommand::ClipboardWriteText: {
      auto text = args.text("text");
      if (!text) return resolver.reject(text.error());
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                             static_cast<gint>(text->size()));
      return resolver.resolve(nullptr);
    }
    case FrameworkCommand::WindowStateSave:
      save_window_state();
      return resolver.resolve(nullptr);
    case FrameworkCommand::AutomationCoreNotice: {
      auto method = args.text("method");
      if (!method) return resolver.reject(method.error());
      std::optional<nlohmann::json> params;
      if (message.args.contains("params")) params = message.args["params"];
      injected_notices_->post({std::move(*method), std::move(params)});
      return resolver.resolve(nullptr);
    }
    case FrameworkCommand::AutomationCommandLog:
      return resolver.resolve(command_log_->entries());
    case FrameworkCommand::DialogMessage: {
      auto title = args.text("title");
      auto text = args.text("message");
      if (!title) return resolver.reject(title.error());
      if (!text) return resolver.reject(text.error());
      show_error(*title, *text);
      return resolver.resolve(nullptr);
    }
  }
}

void DesktopApp::on_page_event(const std::string& event) {
  if (event != "app-painted") return;
  if (!painted_ && options_.report_first_paint) {
    std::printf("first-paint %lld\n", static_cast<long long>(base::wall_clock_ns()));
    std::fflush(stdout);
  }
  painted_ = true;
}

void DesktopApp::save_window_state() {
  if (window_) {
    desktop::save_window_state(window_->window(), window_state_file(),
                               std::string(kWebviewConfig.window_label));
  }
}

std::filesystem::path DesktopApp::window_state_file() const {
  return vault_.default_vault_dir() / kWindowStateFileName;
}

}  // namespace tavolen::app::desktop
