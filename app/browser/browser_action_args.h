#pragma once

// How the agents' browser actions read their "args". The model writes them,
// so every member may be missing or of any type: each reader falls back to
// a neutral value instead of failing.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/browser_engine.h"

namespace tavolen::app::browser {

// The right mouse button, as the engines and the page scripts number it.
inline constexpr std::uint8_t kRightButton = 2;

// A coordinate or distance ("x", "dy", ...): any JSON number, else 0.
double number_arg(const nlohmann::json& args, std::string_view key);
// A text ("url", "code", ...): a JSON string, else empty.
std::string text_arg(const nlohmann::json& args, std::string_view key);
// "ref" or "id": a non-negative JSON integer, else none.
std::optional<std::uint64_t> index_arg(const nlohmann::json& args, std::string_view key);
// Whether `args` has the member at all, whatever its value.
bool has_arg(const nlohmann::json& args, std::string_view key);
// "trusted": only the JSON boolean true.
bool trusted_arg(const nlohmann::json& args);
// "button": 2 for "right" in any case or the integer 2, else 0 (left).
std::uint8_t button_arg(const nlohmann::json& args);
// "path": the array's elements that are objects with numeric "x" and "y",
// in order; anything else is skipped.
std::vector<DrawPoint> path_arg(const nlohmann::json& args);

}  // namespace tavolen::app::browser
