#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/rollout/rollout_line.h"

namespace tavolen::core::rollout {

// Why one transcript line could not be read. `unexpected_end` marks a line
// that stops inside a JSON value (a torn line); `message` is the reader's
// text with positions counted within the line.
struct LineError {
  bool unexpected_end = false;
  std::string message;

  friend bool operator==(const LineError&, const LineError&) = default;
};

// Whether a model request's body is built, or only checked: a reader that
// has no use for the requests (most of a transcript's bytes) skips them.
enum class RequestBodies { kBuilt, kChecked };

// Reads one line (without its line feed) as exactly one transcript record:
// one JSON object, optionally surrounded by JSON white space, nested at most
// 127 levels. "kind" (and an item's "type") may stand anywhere; unknown keys
// are ignored; a known key given twice, a missing required member or a
// member of the wrong type makes the line invalid. With bodies only
// checked, a line reads or fails exactly as it would otherwise, but a model
// request holds a null body.
std::expected<RolloutLine, LineError> decode_rollout_line(
    std::string_view line, RequestBodies bodies = RequestBodies::kBuilt);

}  // namespace tavolen::core::rollout
