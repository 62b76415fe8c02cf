#include "core/error.h"

namespace tavolen::core {

jsonrpc::JsonRpcErrorObject to_error_object(const Error& error) {
  using jsonrpc::JsonRpcErrorObject;
  switch (error.kind()) {
    case Error::Kind::MethodNotFound:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kMethodNotFound,
                                      "Method not found: " + error.text());
    case Error::Kind::InvalidParams:
    case Error::Kind::NotFound:
    case Error::Kind::Serde:
    case Error::Kind::Denied:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kInvalidParams, error.own_text());
    default:
      return JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, error.own_text());
  }
}

}  // namespace tavolen::core
