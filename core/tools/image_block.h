#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "core/model_client/model_types.h"

namespace tavolen::core::tools {

// An image carried in a tool result: an object with the string members
// "media_type" and "data" (Base64). Anything else is not an image.
std::optional<model_client::ImageSource> parse_image_block(const nlohmann::json& value);

}  // namespace tavolen::core::tools
