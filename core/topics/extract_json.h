#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tavolen::core::topics {

// The JSON object in a model's free-text reply: the span from the first "{"
// to the last "}" parsed as JSON; nothing when there is no such span or it
// does not parse.
std::optional<nlohmann::json> extract_json(std::string_view text);

}  // namespace tavolen::core::topics
