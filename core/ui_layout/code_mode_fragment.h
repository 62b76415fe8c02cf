#pragma once

#include <optional>
#include <string>

#include "core/context/contextual_user_fragment.h"

namespace tavolen::core::ui_layout {

// Teaches the model the rules of code-mode cells (the custom widget kind)
// and gives it the declaration a cell is typed against. Holds nothing.
class CodeModeFragment final : public context::ContextualUserFragment {
 public:
  std::string_view marker() const override { return "code_mode"; }
  std::optional<std::string> body() const override;
};

}  // namespace tavolen::core::ui_layout
