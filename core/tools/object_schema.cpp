#include "core/tools/object_schema.h"

namespace tavolen::core::tools {
namespace {

nlohmann::json with_description(nlohmann::json schema, std::string_view description) {
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace

nlohmann::json object_schema(nlohmann::json properties,
                             std::initializer_list<std::string_view> required) {
  nlohmann::json names = nlohmann::json::array();
  for (std::string_view name : required) names.push_back(name);
  if (properties.is_null()) properties = nlohmann::json::object();
  return nlohmann::json{
      {"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(names)}};
}

nlohmann::json typed(std::string_view type, std::string_view description) {
  return with_description(nlohmann::json{{"type", type}}, description);
}

nlohmann::json array_of(nlohmann::json items, std::string_view description) {
  return with_description(nlohmann::json{{"type", "array"}, {"items", std::move(items)}},
                          description);
}

nlohmann::json string_enum(std::initializer_list<std::string_view> values,
                           std::string_view description) {
  nlohmann::json allowed = nlohmann::json::array();
  for (std::string_view value : values) allowed.push_back(value);
  return with_description(nlohmann::json{{"type", "string"}, {"enum", std::move(allowed)}},
                          description);
}

}  // namespace tavolen::core::tools
