#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/browser/embedded_browser.h"
#include "app/host/desktop_host.h"
#include "app/shell/notification_pump.h"
#include "app/shell/pane_command_queue.h"
#include "app/terminals/terminal_registry.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The notification pump's targets in the application: events go to the
// page; the panes' commands go onto their one serial queue, in the order
// the core sent them, so the pump never waits for a shell to start or end,
// nor for a browser to be built.
class PaneRouter final : public NotificationTargets {
 public:
  PaneRouter(runtime::Executor executor, std::shared_ptr<DesktopHost> host,
             std::shared_ptr<terminals::TerminalRegistry> terminals,
             std::shared_ptr<browser::EmbeddedBrowser> browser);

  void emit(std::string event, nlohmann::json payload) override;
  void terminal_command(nlohmann::json params, client::CoreClient client) override;
  void browser_command(nlohmann::json params, client::CoreClient client) override;

 private:
  runtime::Executor executor_;
  std::shared_ptr<DesktopHost> host_;
  std::shared_ptr<terminals::TerminalRegistry> terminals_;
  std::shared_ptr<browser::EmbeddedBrowser> browser_;
  PaneCommandQueue queue_;
};

}  // namespace tavolen::app
