#include "app/shell/core_commands.h"

#include <utility>

#include "protocol/session/initialize.h"

namespace tavolen::app {

runtime::Awaitable<CommandResult> app_initialize(client::CoreClient client) {
  auto params = protocol::to_json(protocol::application_initialize_params());
  auto requesting = client.request("initialize", std::move(params));
  auto answer = co_await std::move(requesting);
  if (!answer) co_return std::unexpected(answer.error().to_string());
  std::string error;
  protocol::InitializeResponse response;
  if (!protocol::from_json(*answer, response, jsonrpc::Path(error))) {
    co_return std::unexpected(std::move(error));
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
  if (!answer) co_return std::unexpected(answer.error().to_string());
  co_return std::move(*answer);
}

}  // namespace tavolen::app
