#pragma once

#include <optional>
#include <string>

#include "core/server/method_table.h"
#include "jsonrpc/record_reader.h"
#include "protocol/session/initialize.h"
#include "runtime/executor.h"

namespace tavolen::core::server {

// The core's request server: answers every method that the service does not
// handle itself, through its method table. It keeps the identity and
// capabilities the core was built with; the "initialize" handshake reads them
// and never changes them. The table's handlers refer to the dispatcher, so it
// stays where it was built.
class Dispatcher {
 public:
  Dispatcher(std::string server_name, std::string server_version,
             protocol::ServerCapabilities capabilities);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  const std::string& server_name() const { return server_info_.name; }
  const std::string& server_version() const { return server_info_.version; }
  const protocol::ServerCapabilities& capabilities() const { return capabilities_; }
  const MethodTable& methods() const { return methods_; }

  // Answers one request. Methods without a handler fail with -32601
  // "Method not found: <method>".
  runtime::Awaitable<RequestResult> handle_request(std::string method,
                                                   std::optional<jsonrpc::Value> params) const {
    return methods_.call(std::move(method), std::move(params));
  }

 private:
  void bind_methods();
  RequestResult initialize(const std::optional<jsonrpc::Value>& params) const;

  protocol::ServerInfo server_info_;
  protocol::ServerCapabilities capabilities_;
  MethodTable methods_;
};

}  // namespace tavolen::core::server
