/*
 * Answers a tool call by passing its arguments on and returning the drafted card.
 */
#include "core/task_card/draft_task_card_tool.h"

#include "core/task_card/draft_task_card.h"

namespace tavolen::core::task_card {

tools::ToolResult DraftTaskCard::call(const nlohmann::json& args) const {
  return draft_task_card(args);
}

}  // namespace tavolen::core::task_card
