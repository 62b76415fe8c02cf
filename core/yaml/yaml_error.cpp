/*
 * Converts the parser's zero-based marks to one-based positions and appends them to the message
 * when shown.
 */
#include "core/yaml/yaml_error.h"

#include <yaml-cpp/mark.h>

namespace tavolen::core::yaml {

YamlError YamlError::at(std::string message, const YAML::Mark& mark) {
  YamlError error{std::move(message), std::nullopt, std::nullopt};
  if (!mark.is_null() && mark.line >= 0 && mark.column >= 0) {
    error.line = mark.line + 1;
    error.column = mark.column + 1;
  }
  return error;
}

std::string YamlError::to_string() const {
  if (!line || !column) return message;
  return message + " at line " + std::to_string(*line) + " column " + std::to_string(*column);
}

}  // namespace tavolen::core::yaml
