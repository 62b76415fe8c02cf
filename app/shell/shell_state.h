#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "app/browser/embedded_browser.h"
#include "app/host/desktop_host.h"
#include "app/shell/vault_settings.h"
#include "app/terminals/terminal.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The state the interface commands work with: the runtime their
// asynchronous commands run on, the desktop, the vault settings and the
// core client (registered once by the set-up, after the core link stands),
// the registry of terminals, empty at first, and the browser pane's tab
// model, without tabs (and without panes until the desktop installs them).
class ShellState {
 public:
  ShellState(runtime::Executor executor, std::shared_ptr<DesktopHost> desktop, VaultSettings vault,
             std::shared_ptr<terminals::TerminalRegistry> terminals = nullptr,
             std::shared_ptr<browser::EmbeddedBrowser> browser = nullptr)
      : executor_(std::move(executor)),
        desktop_(std::move(desktop)),
        vault_(std::move(vault)),
        terminals_(terminals ? std::move(terminals)
                             : std::make_shared<terminals::TerminalRegistry>()),
        browser_(browser ? std::move(browser) : browser::EmbeddedBrowser::create(desktop_)) {}

  const runtime::Executor& executor() const { return executor_; }
  DesktopHost& desktop() const { return *desktop_; }
  const std::shared_ptr<DesktopHost>& desktop_handle() const { return desktop_; }
  const VaultSettings& vault() const { return vault_; }
  terminals::TerminalRegistry& terminals() const { return *terminals_; }
  const std::shared_ptr<terminals::TerminalRegistry>& terminals_handle() const {
    return terminals_;
  }
  browser::EmbeddedBrowser& browser() const { return *browser_; }
  const std::shared_ptr<browser::EmbeddedBrowser>& browser_handle() const { return browser_; }

  // Registers the core client; a second registration is ignored.
  void register_core_client(client::CoreClient client) {
    std::lock_guard lock(mutex_);
    if (!core_client_) core_client_.emplace(std::move(client));
  }
  // A copy of the registered client, or none before the set-up registered it.
  std::optional<client::CoreClient> core_client() const {
    std::lock_guard lock(mutex_);
    return core_client_;
  }

 private:
  runtime::Executor executor_;
  std::shared_ptr<DesktopHost> desktop_;
  VaultSettings vault_;
  std::shared_ptr<terminals::TerminalRegistry> terminals_;
  std::shared_ptr<browser::EmbeddedBrowser> browser_;
  mutable std::mutex mutex_;
  std::optional<client::CoreClient> core_client_;
};

}  // namespace tavolen::app
