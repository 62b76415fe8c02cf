/*
 * Reads which answer of which thread to draft from, accepting two spellings of each member. The
 * two fall back differently: the thread by type, the index by presence.
 */
#include "protocol/eval/eval_capture_params.h"

#include <optional>

namespace tavolen::protocol {
namespace {

// The unsigned check comes first so that values above the signed 64-bit maximum are kept. A
// negative integer, a fraction such as 1.5 or a string gives none.
std::optional<std::uint64_t> response_index_of(const jsonrpc::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

bool from_json(const jsonrpc::Value& value, EvalCaptureDraftParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  const jsonrpc::Value* camel_thread = o.member("threadId");
  if (camel_thread != nullptr && camel_thread->is_string()) {
    out.thread_id = camel_thread->get<std::string>();
  } else if (!o.map("thread_id", out.thread_id)) {
    return false;
  }
  // Both spellings are looked up, so both are noted as members read.
  const jsonrpc::Value* camel_index = o.member("responseIndex");
  const jsonrpc::Value* snake_index = o.member("response_index");
  // A present but unusable camel-case index hides the other spelling:
  // {"responseIndex":-1,"response_index":2} ends as missing, not as 2.
  const jsonrpc::Value* given = camel_index != nullptr ? camel_index : snake_index;
  const auto index = given != nullptr ? response_index_of(*given) : std::nullopt;
  if (!index) return o.missing("responseIndex");
  out.response_index = *index;
  return true;
}

}  // namespace tavolen::protocol
