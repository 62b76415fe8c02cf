#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "app/shell/desktop_host.h"
#include "app/shell/vault_settings.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The state the interface commands work with: the runtime their
// asynchronous commands run on, the desktop, the vault settings and the
// core client (registered once by the set-up, after the core link stands).
class ShellState {
 public:
  ShellState(runtime::Executor executor, std::shared_ptr<DesktopHost> desktop, VaultSettings vault)
      : executor_(std::move(executor)), desktop_(std::move(desktop)), vault_(std::move(vault)) {}

  const runtime::Executor& executor() const { return executor_; }
  DesktopHost& desktop() const { return *desktop_; }
  const std::shared_ptr<DesktopHost>& desktop_handle() const { return desktop_; }
  const VaultSettings& vault() const { return vault_; }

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
  mutable std::mutex mutex_;
  std::optional<client::CoreClient> core_client_;
};

}  // namespace tavolen::app
