#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::context {

// One piece of model context put in front of the user's words: a tag name
// and the text for this turn. Owned by the `ContextManager` that holds it.
class ContextualUserFragment {
 public:
  virtual ~ContextualUserFragment() = default;

  // The tag name, a constant of the implementing type (lower-case ASCII
  // words joined by "_").
  virtual std::string_view marker() const = 0;

  // The content for this turn, computed when asked; absent when the fragment
  // contributes nothing. A present empty body still renders.
  virtual std::optional<std::string> body() const = 0;
};

}  // namespace tavolen::core::context
