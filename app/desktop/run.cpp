#include "app/desktop/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/desktop/desktop_app.h"
#include "app/desktop/main_queue.h"
#include "app/shell/focus_socket.h"
#include "app/shell/new_window.h"
#include "app/shell/webview_compositing.h"

namespace tavolen::app::desktop {

namespace {

AppOptions options_from(const std::vector<std::string>& arguments) {
  AppOptions options;
  options.webkit_compositing = webkit_compositing_wanted(base::process_env);
  for (const std::string_view argument : arguments) {
    if (argument == "--automation") options.allow_automation = true;
    if (argument == "--report-first-paint") options.report_first_paint = true;
    if (constexpr std::string_view page = "--browser-default-page="; argument.starts_with(page)) {
      options.browser_default_page = std::string(argument.substr(page.size()));
    }
  }
  return options;
}

// Starts this executable again in place of the ended application.
void restart_in_place(const std::vector<std::string>& arguments) {
  auto executable = current_executable();
  if (!executable) return;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(executable->c_str(), argv.data());
  std::perror("tavolen: restart failed");
}

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  adopt_main_thread();
  // An empty TAVOLEN_VAULT counts as unset, for the shell and the core alike.
  if (const char* pinned = std::getenv("TAVOLEN_VAULT"); pinned != nullptr && *pinned == '\0') {
    ::unsetenv("TAVOLEN_VAULT");
  }
  // A peer that goes away must make writes fail, not end the process.
  ::signal(SIGPIPE, SIG_IGN);

  VaultSettings vault;
  FocusClaim claim = claim_focus_for(vault.current_vault_dir(), base::process_env);
  if (std::holds_alternative<FocusForwarded>(claim)) return 0;
  auto* owned = std::get_if<FocusOwned>(&claim);
  base::FileDescriptor focus = owned ? std::move(owned->fd) : base::FileDescriptor();

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Tavolen: cannot open the display\n");
    return 101;
  }
  int status = 0;
  bool restart = false;
  {
    runtime::Runtime runtime(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    auto app = std::make_shared<DesktopApp>(runtime, vault, options_from(arguments));
    app->build();
    if (auto ready = app->setup(std::move(focus)); !ready) {
      std::fprintf(stderr, "error while running Tavolen: %s\n", ready.error().to_string().c_str());
      return 101;
    }
    // Asked to stop (Ctrl+C in a terminal, the session ending): the same
    // orderly exit as "Quit".
    std::weak_ptr<DesktopApp> weak = app;
    std::vector<guint> stop_sources;
    for (const int signal_number : {SIGINT, SIGTERM}) {
      stop_sources.push_back(g_unix_signal_add(
          signal_number,
          +[](gpointer data) -> gboolean {
            if (auto alive = static_cast<std::weak_ptr<DesktopApp>*>(data)->lock()) {
              alive->exit_application(0);
            }
            return G_SOURCE_CONTINUE;
          },
          &weak));
    }
    status = app->run_event_loop();
    for (const guint source : stop_sources) g_source_remove(source);
    // The core boots while the window shows; its failure ends the start as
    // a failed set-up does.
    if (const auto& failed = app->boot_error()) {
      std::fprintf(stderr, "error while running Tavolen: %s\n", failed->to_string().c_str());
      return 101;
    }
    restart = app->restart_requested();
  }
  if (restart) restart_in_place(arguments);
  return status;
}

}  // namespace tavolen::app::desktop
