#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "browser/commandResult": the interface's answer to a browser
// command the core sent it. Read by the lenient rules, so the read never
// fails: an id that is not a non-negative integer reads as none (the method
// answers "missing id" only when it has a call to resolve), `ok` is true
// only when given as true, and an error that is not a string reads as none.
struct BrowserCommandResultParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<std::uint64_t> id;
  bool ok = false;
  std::optional<jsonrpc::Value> data;
  std::optional<std::string> error;
  friend bool operator==(const BrowserCommandResultParams&,
                         const BrowserCommandResultParams&) = default;
};

bool from_json(const jsonrpc::Value& value, BrowserCommandResultParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
