#include "core/error.h"

#include <cstring>

namespace tavolen::core {

IoError IoError::from_errno(int error_number) {
  return from(std::error_code(error_number, std::generic_category()));
}

IoError IoError::from(std::error_code code) {
  std::string text = code.message();
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    text += " (os error " + std::to_string(code.value()) + ")";
  }
  return IoError{code, std::move(text)};
}

const std::string& Error::text() const {
  static const std::string empty;
  const auto* carried = std::get_if<std::string>(&payload_);
  return carried ? *carried : empty;
}

std::string Error::own_text() const {
  if (const auto* json = json_error()) return json->to_string();
  if (const auto* sql = sqlite_error()) return sql->message;
  if (const auto* io = io_error()) return io->message;
  return text();
}

std::string Error::to_string() const {
  switch (kind_) {
    case Kind::MethodNotFound:
      return "method not found: " + text();
    case Kind::InvalidParams:
      return "invalid params: " + text();
    case Kind::NotFound:
      return "not found: " + text();
    case Kind::Sqlite:
      return "storage error: " + own_text();
    case Kind::Serde:
    case Kind::Io:
    case Kind::Internal:
      return own_text();
  }
  return own_text();
}

jsonrpc::JsonRpcErrorObject Error::to_rpc_error() const {
  using jsonrpc::JsonRpcErrorObject;
  switch (kind_) {
    case Kind::MethodNotFound:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kMethodNotFound,
                                      "Method not found: " + text());
    case Kind::InvalidParams:
    case Kind::NotFound:
    case Kind::Serde:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kInvalidParams, own_text());
    case Kind::Sqlite:
    case Kind::Io:
    case Kind::Internal:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, own_text());
  }
  return JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, own_text());
}

}  // namespace tavolen::core
