/*
 * Builds the core service, then passes join_client a serve function that carries the service with
 * it. A failed build returns before that step.
 */
#include "core/link/start_core_link.h"

#include <utility>

#include "core/link/join_client.h"
#include "core/service/build_service.h"
#include "core/service/serve_connection.h"

namespace tavolen::core::link {

runtime::Awaitable<std::expected<client::CoreClient, Error>> start_core_link(
    runtime::Executor executor, std::shared_ptr<model_client::ProviderClient> model_client,
    service::BootSettings settings, NotificationPump pump, ServeWrapper around_serve) {
  // The whole boot runs here, before any pipe, connection or task exists.
  auto core = service::build_service(executor, std::move(model_client), std::move(settings));
  if (!core) co_return std::unexpected(std::move(core).error());

  // The closure takes the service along because this coroutine ends while serving goes on.
  ServeTask serve = [core = std::move(*core)](transport::Connection connection) {
    return service::serve_connection(core, std::move(connection));
  };
  // Tested first because calling an empty std::function throws std::bad_function_call.
  if (around_serve) serve = around_serve(std::move(serve));
  co_return join_client(executor, std::move(serve), std::move(pump));
}

}  // namespace tavolen::core::link
