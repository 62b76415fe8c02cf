/*
 * Turns a request failure into display text and into the general error value, which carries that
 * same text.
 */
#include "client/client_error.h"

namespace tavolen::client {

base::Error ClientError::to_error() const {
  // Encode failures and disconnects also become Transport here; only the text still tells them
  // apart.
  const auto kind = kind_ == Kind::Rpc ? base::Error::Kind::Rpc : base::Error::Kind::Transport;
  return base::Error::with_text(kind, to_string());
}

std::string ClientError::to_string() const {
  switch (kind_) {
    case Kind::Rpc: {
      // std::get throws if the payload does not match kind_; the factories pair them.
      const auto& error = std::get<jsonrpc::JsonRpcErrorObject>(payload_);
      return "rpc error " + std::to_string(error.code) + ": " + error.message;
    }
    case Kind::Transport:
      return "transport: " + std::get<transport::TransportError>(payload_).to_string();
    case Kind::Encode:
      return "encode: " + std::get<std::string>(payload_);
    case Kind::ServerDisconnected:
      return "server disconnected";
  }
  return {};
}

}  // namespace tavolen::client
