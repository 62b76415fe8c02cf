#pragma once

#include <cstdint>
#include <optional>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "stream/entries"; absent params read as {}. Lists the entries
// whose sequence number is below `before_seq`.
struct StreamEntriesParams {
  // Absent params list or start with every default.
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::int64_t> before_seq;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const StreamEntriesParams&, const StreamEntriesParams&) = default;
};

bool from_json(const jsonrpc::Value& value, StreamEntriesParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
