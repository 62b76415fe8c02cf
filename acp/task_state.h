#pragma once

#include <optional>
#include <string_view>

namespace tavolen::acp {

// The state of a task as its status file records it. The mailbox enforces no
// transitions: a status file holds whatever its last writer set.
enum class TaskState {
  kSubmitted,
  kWorking,
  kInputRequired,
  kAuthRequired,
  kCompleted,
  kFailed,
  kCanceled,
  kRejected,
};

// "submitted", "working", "input-required", "auth-required", "completed",
// "failed", "canceled", "rejected".
std::string_view task_state_name(TaskState state);
// The state written exactly so; none for any other text.
std::optional<TaskState> task_state_from_name(std::string_view name);

}  // namespace tavolen::acp
