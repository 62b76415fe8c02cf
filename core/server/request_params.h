#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jsonrpc/error_object.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::core::server {

// The string member `name` of object params; otherwise (no params, not an
// object, no such member, not a string) -32602 "missing `name`".
std::expected<std::string, jsonrpc::JsonRpcErrorObject> string_param(
    const std::optional<jsonrpc::Value>& params, std::string_view name);

// As string_param, with absence in place of the error.
std::optional<std::string> opt_string_param(const std::optional<jsonrpc::Value>& params,
                                            std::string_view name);

// The member `name` of object params as it stands; absent otherwise.
std::optional<jsonrpc::Value> raw_param(const std::optional<jsonrpc::Value>& params,
                                        std::string_view name);

// Milliseconds since the Unix epoch; 0 while the clock reads before it.
std::uint64_t now_ms();

}  // namespace tavolen::core::server
