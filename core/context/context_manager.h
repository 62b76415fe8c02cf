#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::context {

// The context fragments of one turn, in order: built, filled, rendered once
// and dropped within the turn's context assembly, on one thread.
class ContextManager {
 public:
  // The environment of `cwd`, an empty core memory, no recent episodes and
  // the "read-only" permissions, in that order. `turn_text` is the turn
  // context's optional text, kept for the caller.
  static ContextManager with_default_fragments(const std::filesystem::path& cwd,
                                               std::optional<std::string> turn_text);

  // Takes the fragment, drops every fragment with the same marker (byte for
  // byte) and appends the new one at the end.
  void register_fragment(std::unique_ptr<ContextualUserFragment> fragment);

  const std::vector<std::unique_ptr<ContextualUserFragment>>& fragments() const {
    return fragments_;
  }
  const std::optional<std::string>& turn_text() const { return turn_text_; }

 private:
  std::vector<std::unique_ptr<ContextualUserFragment>> fragments_;
  std::optional<std::string> turn_text_;
};

// One text block per fragment with a body, in order: "<external_{marker}>",
// a line break, the body, a line break, "</external_{marker}>".
std::vector<std::string> collect_external_blocks(const ContextManager& manager);

}  // namespace tavolen::core::context
