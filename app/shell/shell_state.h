#pragma once

#include <memory>
#include <optional>

#include "app/browser/embedded_browser.h"
#include "app/host/desktop_host.h"
#include "app/shell/core_client_slot.h"
#include "app/shell/vault_settings.h"
#include "app/terminals/terminal_registry.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The state the interface commands work with: the runtime their
// asynchronous commands run on, the desktop, the vault settings and the
// core client (registered once by the set-up, after the core link stands;
// commands that need it wait while the set-up expects it),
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

  // The set-up is making the core link: commands that need the client wait
  // for it (see CoreClientSlot).
  void expect_core_client() { core_client_.expect(); }
  // Registers the core client; a second registration is ignored. Commands
  // that waited for it go on, on the calling thread.
  void register_core_client(client::CoreClient client) { core_client_.fill(std::move(client)); }
  // The expected link failed: commands that waited find no client.
  void abandon_core_client() { core_client_.abandon(); }
  // A copy of the registered client, or none before the set-up registered it.
  std::optional<client::CoreClient> core_client() const { return core_client_.get(); }
  // Calls `use` with the client, once it is there when the set-up expects it.
  void with_core_client(CoreClientSlot::Use use) { core_client_.with_client(std::move(use)); }

 private:
  runtime::Executor executor_;
  std::shared_ptr<DesktopHost> desktop_;
  VaultSettings vault_;
  std::shared_ptr<terminals::TerminalRegistry> terminals_;
  std::shared_ptr<browser::EmbeddedBrowser> browser_;
  CoreClientSlot core_client_;
};

}  // namespace tavolen::app
