#pragma once

#include <string>
#include <variant>

#include "jsonrpc/error_object.h"
#include "transport/transport_error.h"

namespace tavolen::client {

// The failure of a request.
class ClientError {
 public:
  enum class Kind { Rpc, Transport, Encode, ServerDisconnected };

  static ClientError rpc(jsonrpc::JsonRpcErrorObject error) {
    return ClientError(Kind::Rpc, std::move(error));
  }
  static ClientError transport(transport::TransportError error) {
    return ClientError(Kind::Transport, std::move(error));
  }
  static ClientError encode(std::string error) {
    return ClientError(Kind::Encode, std::move(error));
  }
  static ClientError server_disconnected() {
    return ClientError(Kind::ServerDisconnected, std::monostate{});
  }

  Kind kind() const { return kind_; }
  // The server's error object (code, message, data); null unless Kind::Rpc.
  const jsonrpc::JsonRpcErrorObject* rpc_error() const {
    return std::get_if<jsonrpc::JsonRpcErrorObject>(&payload_);
  }

  // "rpc error <code>: <message>" (the data is not shown), "transport: ...",
  // "encode: ...", or "server disconnected".
  std::string to_string() const;

  // The system's error value: kind Rpc for the server's error, else
  // Transport; shown by the same text.
  base::Error to_error() const;

 private:
  using Payload = std::variant<std::monostate, jsonrpc::JsonRpcErrorObject,
                               transport::TransportError, std::string>;
  ClientError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace tavolen::client
