#include "app/shell/core_commands.h"

#include <utility>

#include "base/try.h"
#include "protocol/session/initialize.h"

namespace tavolen::app {

runtime::Awaitable<CommandResult> app_initialize(client::CoreClient client) {
  auto params = protocol::to_json(protocol::application_initialize_params());
  auto requesting = client.request("initialize", std::move(params));
  auto answer = co_await std::move(requesting);
  const nlohmann::json reply = CO_TRY(answer);
  std::string error;
  protocol::InitializeResponse response;
  if (!protocol::from_json(reply, response, jsonrpc::Path(error))) {
    co_return std::unexpected(base::Error::with_text(base::Error::Kind::Serde, std::move(error)));
  }
  nlohmann::json result;
  result["name"] = response.server_info.name;
  result["version"] = response.server_info.version;
  result["protocolVersion"] = response.protocol_version ? nlohmann::json(*response.protocol_version)
                                                        : nlohmann::json(nullptr);
  co_return result;
}

runtime::Awaitable<CommandResult> client_send_request(client::CoreClient client, std::string method,
                                                      nlohmann::json params) {
  auto requesting = client.request(std::move(method), std::move(params));
  auto answer = co_await std::move(requesting);
  nlohmann::json result = CO_TRY(answer);
  co_return result;
}

}  // namespace tavolen::app
