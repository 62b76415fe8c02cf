#pragma once

#include <cstddef>
#include <string>

namespace tavolen::jsonrpc {

// A failure of the JSON reader or writer: what went wrong and, when the
// failure has a place in the input, its line and column (both from 1).
struct JsonError {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;

  // The description, followed by " at line L column C" when the line is known.
  std::string to_string() const {
    if (line == 0) return description;
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

}  // namespace tavolen::jsonrpc
