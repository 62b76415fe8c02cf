#pragma once

// Helpers the features' method families share to answer and bind their
// methods.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "runtime/executor.h"

namespace tavolen::core::server {

inline runtime::Awaitable<RequestResult> answered(RequestResult result) { co_return result; }

// The answer about a file that was removed after it was listed.
inline constexpr std::string_view kFileGone = "This file no longer exists on disk.";

// A -32603 error with the given message.
inline jsonrpc::JsonRpcErrorObject internal_error(std::string_view message) {
  return jsonrpc::JsonRpcErrorObject::make(jsonrpc::JsonRpcErrorObject::kInternalError,
                                           std::string(message));
}

// The -32603 error of a component the server was built without.
inline jsonrpc::JsonRpcErrorObject missing(std::string_view message) {
  return internal_error(message);
}

// A core error as the request's failure.
inline RequestResult failed(const Error& error) { return std::unexpected(to_error_object(error)); }
inline RequestResult failed(jsonrpc::JsonRpcErrorObject error) {
  return std::unexpected(std::move(error));
}

// The answer of a method whose component is in place but whose own handling
// has not joined this build yet.
inline RequestResult not_built(std::string_view method) {
  return std::unexpected(missing("not implemented: " + std::string(method)));
}

// A member its record reads as optional because a check of an earlier
// member (a path's guard, say) answers first; once that has passed, an
// absent one answers as a required member does: -32602 "missing `name`".
template <class T>
std::expected<T, jsonrpc::JsonRpcErrorObject> required_member(std::optional<T> member,
                                                              std::string_view name) {
  if (!member) {
    return std::unexpected(
        jsonrpc::JsonRpcErrorObject::invalid_params("missing `" + std::string(name) + "`"));
  }
  return std::move(*member);
}

// The component's missing-component error, or, with the component there,
// the not-yet-built answer of the method.
template <class T>
RequestResult behind(const Component<T>& component, std::string_view method) {
  if (!component) return std::unexpected(component.error());
  return not_built(method);
}

// Binds a method of a family not yet in this build: it answers the error of
// the component it needs (`accessor`), or, with the component there, the
// not-yet-built answer.
template <class Accessor>
void bind_pending(MethodTable& table, std::string_view method, Accessor accessor) {
  table.bind_raw(std::string(method), jsonrpc::ParamsRule::kOptional,
                 [method, accessor](const std::optional<jsonrpc::Value>&) {
                   return answered(behind(accessor(), method));
                 });
}

// As bind_pending, for a method whose params are read by a record: params
// that cannot be read are refused before the component is asked for.
template <class Params, class Accessor>
void bind_pending_typed(MethodTable& table, std::string_view method, Accessor accessor) {
  table.bind<Params>(std::string(method),
                     [method, accessor](Params) { return behind(accessor(), method); });
}

// The gate of the methods that need no optional component.
inline Component<bool> always() { return true; }

}  // namespace tavolen::core::server
