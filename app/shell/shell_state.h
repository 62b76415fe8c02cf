#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "app/shell/desktop_host.h"
#include "app/shell/vault_settings.h"
#include "app/terminals/terminal.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The state the interface commands work with: the runtime their
// asynchronous commands run on, the desktop, the vault settings and the
// core client (registered once by the set-up, after the core link stands)
// and the registry of terminals, empty at first.
class ShellState {
 public:
  ShellState(runtime::Executor executor, std::shared_ptr<DesktopHost> desktop, VaultSettings vault,
             std::shared_ptr<terminals::Terminal> terminals = nullptr)
      : executor_(std::move(executor)),
        desktop_(std::move(desktop)),
        vault_(std::move(vault)),
        terminals_(terminals ? std::move(terminals) : std::make_shared<terminals::Terminal>()) {}

  const runtime::Executor& executor() const { return executor_; }
  DesktopHost& desktop() const { return *desktop_; }
  const std::shared_ptr<DesktopHost>& desktop_handle() const { return desktop_; }
  const VaultSettings& vault() const { return vault_; }
  terminals::Terminal& terminals() const { return *terminals_; }
  const std::shared_ptr<terminals::Terminal>& terminals_handle() const { return terminals_; }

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
  std::shared_ptr<terminals::Terminal> terminals_;
  mutable std::mutex mutex_;
  std::optional<client::CoreClient> core_client_;
};

}  // namespace tavolen::app
