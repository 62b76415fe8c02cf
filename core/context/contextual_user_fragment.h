#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::context {

// One piece of model context that is put before the user's message of a
// model request. The manager of a turn owns its fragments and asks each for
// its tag name and its text when the request is assembled.
class ContextualUserFragment {
 public:
  virtual ~ContextualUserFragment() = default;

  // The fragment's tag name: a constant of the implementing type, lower-case
  // ASCII words joined by "_". No two fragments of one manager share it.
  virtual std::string_view marker() const = 0;

  // The fragment's text for this request, computed when asked; none when the
  // fragment has nothing to add. An empty text is still a text.
  virtual std::optional<std::string> body() const = 0;
};

}  // namespace tavolen::core::context
