#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/browser/webview_bridge.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/server/dispatcher.h"
#include "core/service/boot_settings.h"
#include "core/storage/db.h"
#include "core/vault/vault.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::service {

// Everything the boot has built for the service to hold.
struct ServiceComponents {
  runtime::Executor executor;
  BootSettings settings;
  storage::Db db;
  vault::Vault vault;
  std::shared_ptr<model_client::ProviderClient> model_client;
  // The channel to the application's panes.
  std::shared_ptr<browser::WebviewBridge> bridge;
  std::shared_ptr<mcp::McpConnectionManager> mcp;  // servers connect in the background
};

// The core service: holds what the boot built and routes each request,
// to its own handlers for the methods it serves itself and to the request
// server for every other one. Shared between the serve loop of every
// connection and the tasks the core starts.
class TavolenService {
 public:
  static std::shared_ptr<TavolenService> create(ServiceComponents components);

  // The core's answer to one request (or, with the answer discarded, the
  // handling of one notification from the client).
  runtime::Awaitable<server::RequestResult> handle_request(
      std::string method, std::optional<jsonrpc::Value> params) const;

  const server::Dispatcher& dispatcher() const { return dispatcher_; }
  const BootSettings& settings() const { return components_.settings; }
  const storage::Db& db() const { return components_.db; }
  const vault::Vault& vault() const { return components_.vault; }
  const std::shared_ptr<browser::WebviewBridge>& bridge() const { return components_.bridge; }
  const std::shared_ptr<mcp::McpConnectionManager>& mcp() const { return components_.mcp; }

 private:
  explicit TavolenService(ServiceComponents components);

  ServiceComponents components_;
  server::Dispatcher dispatcher_;
};

}  // namespace tavolen::core::service
