/*
 * Translates the core's errors into what a JSON-RPC client or a tool gets to see. The error's kind
 * is used directly as an index into a constant table that supplies the code and the message
 * prefix, so the table's order is part of its correctness and is checked at compile time.
 */
#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tavolen::core {

namespace {

using jsonrpc::JsonRpcErrorObject;
using Kind = Error::Kind;

// How a failed request reads for each kind: its JSON-RPC code and the prefix
// put in front of the error's own text. One row per kind, in the order of
// Error::Kind.
struct RpcTexts {
  // Read only by the compile-time check; the lookup goes by position.
  Kind kind;
  std::int64_t rpc_code;
  const char* rpc_prefix;
};

constexpr RpcTexts kRpcTexts[] = {
    {Kind::MethodNotFound, JsonRpcErrorObject::kMethodNotFound, "Method not found: "},
    {Kind::InvalidParams, JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::NotFound, JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::Serde, JsonRpcErrorObject::kInvalidParams, ""},
    {Kind::Sqlite, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Io, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Internal, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Transport, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Rpc, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Http, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Canceled, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Yaml, JsonRpcErrorObject::kInternalError, ""},
    {Kind::Denied, JsonRpcErrorObject::kInvalidParams, ""},
};

// Each row's index must equal its kind's value, and the row count must reach exactly through
// Denied, which is taken as the last kind. A kind added after Denied needs a row and must replace
// it in the count.
constexpr bool rows_follow_the_kinds() {
  for (std::size_t i = 0; i < std::size(kRpcTexts); ++i) {
    if (static_cast<std::size_t>(kRpcTexts[i].kind) != i) return false;
  }
  return std::size(kRpcTexts) == static_cast<std::size_t>(Kind::Denied) + 1;
}
static_assert(rows_follow_the_kinds());

}  // namespace

jsonrpc::JsonRpcErrorObject to_error_object(const Error& error) {
  // The index needs no search or bounds test as long as the kind is one the check above covers.
  const RpcTexts& texts = kRpcTexts[static_cast<std::size_t>(error.kind())];
  return JsonRpcErrorObject::make(texts.rpc_code, texts.rpc_prefix + error.own_text());
}

std::string io_error_into_string(const IoError& error) { return error.message; }

}  // namespace tavolen::core
