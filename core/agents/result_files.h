#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/agents/roster_store.h"
#include "protocol/ids.h"

namespace tavolen::core::agents {

// The file of a task's mailbox that holds the agent's result.
inline constexpr std::string_view kResultFile = "result.md";

// A task's result text (the task key is the agent's thread id).
struct TaskResult {
  protocol::ThreadId task_key;
  std::string text;
};

// Writes each task's "result.md" as RosterStore::write_result does, the files
// flushed together: many results wait for the device about as long as one.
// An empty text writes nothing; a failure is a warning and leaves the others
// going.
void write_results(const RosterStore& store, std::span<const TaskResult> results);

}  // namespace tavolen::core::agents
