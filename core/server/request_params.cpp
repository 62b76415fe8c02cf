/*
 * Reads single members out of a request's optional JSON params, and the clock. The readers share
 * one lookup that folds absent params, params that are no object and an absent member into a null
 * pointer; string_param then puts an error on top of the optional reading.
 */
#include "core/server/request_params.h"

#include <chrono>

namespace tavolen::core::server {

namespace {

// The pointer leads into `params` and is good only while that lives unchanged, so the callers
// below hand out copies.
const jsonrpc::Value* member_of(const std::optional<jsonrpc::Value>& params,
                                std::string_view name) {
  if (!params || !params->is_object()) return nullptr;
  const auto found = params->find(name);
  return found == params->end() ? nullptr : &*found;
}

}  // namespace

std::expected<std::string, jsonrpc::JsonRpcErrorObject> string_param(
    const std::optional<jsonrpc::Value>& params, std::string_view name) {
  auto text = opt_string_param(params, name);
  if (!text) {
    return std::unexpected(
        jsonrpc::JsonRpcErrorObject::invalid_params("missing `" + std::string(name) + "`"));
  }
  return std::move(*text);
}

std::optional<std::string> opt_string_param(const std::optional<jsonrpc::Value>& params,
                                            std::string_view name) {
  const jsonrpc::Value* member = member_of(params, name);
  // Another type counts as absent: {"name":5} makes string_param report a missing `name`.
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<jsonrpc::Value> raw_param(const std::optional<jsonrpc::Value>& params,
                                        std::string_view name) {
  const jsonrpc::Value* member = member_of(params, name);
  if (member == nullptr) return std::nullopt;
  // A member that is an explicit JSON null comes back as a null value, not as absent.
  return *member;
}

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Without the check a count of -1 would wrap to the largest 64-bit number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tavolen::core::server
