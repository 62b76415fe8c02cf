#include "core/service/build_service.h"

#include <utility>

#include "base/try.h"
#include "core/config/config.h"
#include "core/mcp/mcp_startup.h"

namespace tavolen::core::service {

std::expected<std::shared_ptr<TavolenService>, Error> build_service(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    BootSettings settings) {
  // The database comes first: without it nothing else of the core can work,
  // and a failure here must leave nothing behind.
  auto db = TRY(storage::Db::open(settings.data_dir / kDatabaseFileName));
  auto vault = vault::Vault::in_data_dir(settings.data_dir);
  TRY(vault.scaffold());
  auto bridge = std::make_shared<browser::WebviewBridge>(executor);
  // The configured MCP servers connect on the runtime while the boot goes on.
  auto mcp = std::make_shared<mcp::McpConnectionManager>();
  mcp::spawn_mcp_startup(executor, mcp, config::Config(db));
  return TavolenService::create(ServiceComponents{
      .executor = std::move(executor),
      .settings = std::move(settings),
      .db = std::move(db),
      .vault = std::move(vault),
      .model_client = std::move(model_client),
      .bridge = std::move(bridge),
      .mcp = std::move(mcp),
  });
}

}  // namespace tavolen::core::service
