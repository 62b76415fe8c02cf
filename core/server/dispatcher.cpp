#include "core/server/dispatcher.h"

#include <utility>

namespace tavolen::core::server {
namespace {

runtime::Awaitable<RequestResult> answered(RequestResult result) { co_return result; }

}  // namespace

Dispatcher::Dispatcher(std::string server_name, std::string server_version,
                       protocol::ServerCapabilities capabilities)
    : server_info_{std::move(server_name), std::move(server_version)},
      capabilities_(std::move(capabilities)) {
  bind_methods();
}

// One line per method.
void Dispatcher::bind_methods() {
  using jsonrpc::ParamsRule;
  methods_.bind_raw(
      "initialize", ParamsRule::kOptional,
      [this](std::optional<jsonrpc::Value> params) { return answered(initialize(params)); });
}

RequestResult Dispatcher::initialize(const std::optional<jsonrpc::Value>& params) const {
  // The handshake leaves no state behind: a repeated "initialize" is answered
  // afresh from the identity the core was built with.
  return protocol::handle_initialize(params, server_info_, capabilities_);
}

}  // namespace tavolen::core::server
