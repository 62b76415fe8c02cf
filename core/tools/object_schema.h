#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::core::tools {

// {"type": "object", "properties": properties, "required": [names...]}, the
// names in the given order. Being a JSON map, it serialises its keys in
// ascending byte order.
nlohmann::json object_schema(nlohmann::json properties,
                             std::initializer_list<std::string_view> required);

// {"type": type}, with "description" when one is given.
nlohmann::json typed(std::string_view type, std::string_view description = {});

// An array of `items`, with "description" when one is given.
nlohmann::json array_of(nlohmann::json items, std::string_view description = {});

// A string limited to the listed values, with "description" when one is given.
nlohmann::json string_enum(std::initializer_list<std::string_view> values,
                           std::string_view description = {});

}  // namespace tavolen::core::tools
