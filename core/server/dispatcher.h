#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jsonrpc/error_object.h"
#include "jsonrpc/record_reader.h"
#include "protocol/session/initialize.h"
#include "runtime/executor.h"

namespace tavolen::core::server {

// What a request handler answers: the result value or the error object the
// request fails with.
using RequestResult = std::expected<jsonrpc::Value, jsonrpc::JsonRpcErrorObject>;

// The core's request server: answers every method that the service does not
// handle itself. It keeps the identity and capabilities the core was built
// with; the "initialize" handshake reads them and never changes them.
class Dispatcher {
 public:
  Dispatcher(std::string server_name, std::string server_version,
             protocol::ServerCapabilities capabilities);

  const std::string& server_name() const { return server_info_.name; }
  const std::string& server_version() const { return server_info_.version; }
  const protocol::ServerCapabilities& capabilities() const { return capabilities_; }

  // Answers one request. Methods without a handler fail with -32601
  // "Method not found: <method>".
  runtime::Awaitable<RequestResult> handle_request(std::string method,
                                                   std::optional<jsonrpc::Value> params) const;

 private:
  RequestResult initialize(const std::optional<jsonrpc::Value>& params) const;

  protocol::ServerInfo server_info_;
  protocol::ServerCapabilities capabilities_;
};

}  // namespace tavolen::core::server
