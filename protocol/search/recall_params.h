#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "recall/query".
struct RecallQueryParams {
  std::string query;
  friend bool operator==(const RecallQueryParams&, const RecallQueryParams&) = default;
};

// Params of "recall/factEdit": the user's correction (text) or deletion of
// one remembered topic fact.
struct RecallFactEditParams {
  std::int64_t fact_id = 0;
  std::optional<std::string> text;
  bool delete_fact = false;  // "delete" on the wire
  friend bool operator==(const RecallFactEditParams&, const RecallFactEditParams&) = default;
};

// The result of "recall/factEdit": whether the fact changed.
struct RecallFactEditResult {
  bool ok = false;
};

bool from_json(const jsonrpc::Value& value, RecallQueryParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, RecallFactEditParams& out, jsonrpc::Path path);
jsonrpc::Value to_json(const RecallFactEditResult& result);

}  // namespace tavolen::protocol
