/*
 * Declares the params record of a message search and its reader.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "search/messages".
struct SearchMessagesParams {
  std::string query;
  // Empty when the request names no limit; the reader puts no default in its place.
  std::optional<std::uint32_t> limit;
  friend bool operator==(const SearchMessagesParams&, const SearchMessagesParams&) = default;
};

bool from_json(const jsonrpc::Value& value, SearchMessagesParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
