#pragma once

#include <string>
#include <variant>

#include "base/error.h"
#include "jsonrpc/json_error.h"

namespace tavolen::transport {

// The transport's error. Kinds in this order: Io, Json, Malformed,
// Overloaded, Closed.
class TransportError {
 public:
  enum class Kind { Io, Json, Malformed, Overloaded, Closed };

  static TransportError io(base::IoError error) {
    return TransportError(Kind::Io, std::move(error));
  }
  static TransportError json(jsonrpc::JsonError error) {
    return TransportError(Kind::Json, std::move(error));
  }
  static TransportError malformed(std::string detail) {
    return TransportError(Kind::Malformed, std::move(detail));
  }
  static TransportError overloaded() { return TransportError(Kind::Overloaded, std::monostate{}); }
  static TransportError closed() { return TransportError(Kind::Closed, std::monostate{}); }

  Kind kind() const { return kind_; }
  const base::IoError* io_error() const { return std::get_if<base::IoError>(&payload_); }
  const jsonrpc::JsonError* syntax_error() const {
    return std::get_if<jsonrpc::JsonError>(&payload_);
  }
  // The detail of a malformed frame; empty for the other kinds.
  const std::string& detail() const;

  // "io error: ...", "failed to decode frame as JSON: ...", "malformed frame: ...",
  // "connection overloaded; retry later", "connection closed".
  std::string to_string() const;

  // The system's error value: kind Transport, shown by the same text.
  base::Error to_error() const {
    return base::Error::with_text(base::Error::Kind::Transport, to_string());
  }

  friend bool operator==(const TransportError&, const TransportError&) = default;

 private:
  using Payload = std::variant<std::monostate, base::IoError, jsonrpc::JsonError, std::string>;
  TransportError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

}  // namespace tavolen::transport
