#include "core/server/dispatcher.h"

#include <utility>

#include "core/error.h"

namespace tavolen::core::server {

Dispatcher::Dispatcher(std::string server_name, std::string server_version,
                       protocol::ServerCapabilities capabilities)
    : server_info_{std::move(server_name), std::move(server_version)},
      capabilities_(std::move(capabilities)) {}

runtime::Awaitable<RequestResult>
Dispatcher::handle_request(std::string method,
                           std::optional<jsonrpc::Value> params) const {
  if (method == "initialize")
    co_return initialize(params);
  co_return std::unexpected(
      to_error_object(Error::method_not_found(std::move(method))));
}

RequestResult
Dispatcher::initialize(const std::optional<jsonrpc::Value> &params) const {
  // The handshake leaves no state behind: a repeated "initialize" is answered
  // afresh from the identity the core was built with.
  return protocol::handle_initialize(params, server_info_, capabilities_);
}

} // namespace tavolen::core::server
