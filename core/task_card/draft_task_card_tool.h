#pragma once

#include <nlohmann/json.hpp>

#include "core/tools/tool_handler.h"

namespace tavolen::core::task_card {

// "draft_task_card": drafts or revises the editable task card from the
// model's arguments. Reads nothing, writes nothing, never fails, and is not
// cached (drafting is cheaper than a cache look-up).
class DraftTaskCard final : public tools::ToolHandler {
 public:
  tools::ToolEffect effect() const override { return tools::ToolEffect::Read; }
  tools::ToolResult call(const nlohmann::json& args) const override;
};

}  // namespace tavolen::core::task_card
