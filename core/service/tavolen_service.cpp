#include "core/service/tavolen_service.h"

#include <utility>

namespace tavolen::core::service {

namespace {

// The core announces no opted-out notifications and no agent capability of
// its own; "initialize" adds the agent capabilities when a version is agreed.
protocol::ServerCapabilities built_capabilities() { return protocol::ServerCapabilities{}; }

}  // namespace

std::shared_ptr<TavolenService> TavolenService::create(ServiceComponents components) {
  return std::shared_ptr<TavolenService>(new TavolenService(std::move(components)));
}

TavolenService::TavolenService(ServiceComponents components)
    : components_(std::move(components)),
      dispatcher_(components_.settings.app_name, components_.settings.app_version,
                  built_capabilities()) {}

runtime::Awaitable<server::RequestResult> TavolenService::handle_request(
    std::string method, std::optional<jsonrpc::Value> params) const {
  if (method == "browser/commandResult" && components_.bridge) {
    auto answered =
        browser::handle_command_result(*components_.bridge, params.value_or(jsonrpc::Value()));
    if (!answered) {
      co_return std::unexpected(jsonrpc::JsonRpcErrorObject::invalid_params(answered.error()));
    }
    co_return std::move(*answered);
  }
  // The service's own methods (turns, agents, approvals, recall, workflows)
  // are routed here once the components they act on exist; until then the
  // request server answers them as unknown, like every other method it has
  // no handler for.
  auto handling = dispatcher_.handle_request(std::move(method), std::move(params));
  co_return co_await std::move(handling);
}

}  // namespace tavolen::core::service
