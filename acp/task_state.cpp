/*
 * Translates task states to their written names and back by searching one shared table, so the two
 * directions cannot disagree.
 */
#include "acp/task_state.h"

#include <array>
#include <utility>

namespace tavolen::acp {

namespace {

// A new state needs a row here and a larger array size.
constexpr std::array<std::pair<TaskState, std::string_view>, 8> kStateNames = {{
    {TaskState::kSubmitted, "submitted"},
    {TaskState::kWorking, "working"},
    {TaskState::kInputRequired, "input-required"},
    {TaskState::kAuthRequired, "auth-required"},
    {TaskState::kCompleted, "completed"},
    {TaskState::kFailed, "failed"},
    {TaskState::kCanceled, "canceled"},
    {TaskState::kRejected, "rejected"},
}};

}  // namespace

std::string_view task_state_name(TaskState state) {
  for (const auto& [known, name] : kStateNames) {
    if (known == state) return name;
  }
  // Reached only for a value that has no row in the table.
  return "submitted";
}

std::optional<TaskState> task_state_from_name(std::string_view name) {
  for (const auto& [state, known] : kStateNames) {
    if (known == name) return state;
  }
  return std::nullopt;
}

}  // namespace tavolen::acp
