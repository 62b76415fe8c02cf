#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace YAML {
class Mark;
}

namespace tavolen::core::yaml {

// A failure to read YAML text: the reader's own wording, and the 1-based
// position where the reader knows it.
struct YamlError {
  std::string message;
  std::optional<int> line;
  std::optional<int> column;

  // An error at the position of a YAML node or parser mark (when it has one).
  static YamlError at(std::string message, const YAML::Mark& mark);

  // "message at line L column C", or the message alone.
  std::string to_string() const;

  // The system's error value: kind Yaml, shown by the same text.
  base::Error to_error() const {
    return base::Error::with_text(base::Error::Kind::Yaml, to_string());
  }

  friend bool operator==(const YamlError&, const YamlError&) = default;
};

}  // namespace tavolen::core::yaml
