#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace tavolen::code_mode {

// The TypeScript type of one JSON Schema node. Never fails: what it cannot
// express becomes "unknown". Only "enum", "oneOf", "anyOf", "type", "items",
// "properties" and "required" are consulted.
std::string ts_type(const nlohmann::json& schema);

// The declaration a cell is typed against: a header, one exported alias per
// named prop schema (in the given order), the scene types and the
// `CodeModeApi` interface a cell receives.
std::string prop_api_dts(const std::vector<std::pair<std::string, nlohmann::json>>& props);

}  // namespace tavolen::code_mode
