/*
 * Cuts the outermost brace span out of free text and parses it without exceptions, so that bad
 * input ends as an empty optional.
 */
#include "core/topics/extract_json.h"

namespace tavolen::core::topics {

std::optional<nlohmann::json> extract_json(std::string_view text) {
  const auto open = text.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.rfind('}');
  // For "} before {" the positions are close 0 and open 9, and the length computed below would
  // wrap around.
  if (close == std::string_view::npos || close < open) return std::nullopt;
  auto value = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr,
                                     /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace tavolen::core::topics
