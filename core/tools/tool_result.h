#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::core::tools {

// What one run of a tool gives: its JSON result, or the error text the model
// is shown.
using ToolResult = std::expected<nlohmann::json, std::string>;

}  // namespace tavolen::core::tools
