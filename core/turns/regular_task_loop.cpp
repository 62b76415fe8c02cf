/*
 * Builds the turn loop from shared components: the returned callable keeps the parts for its own
 * lifetime, and for a request it picks the approver, packs spec, prompt and event sender into one
 * task and passes that to run_regular_task.
 */
#include <utility>

#include "core/task_card/draft_task_card.h"
#include "core/task_loop/regular_task.h"
#include "core/turns/turn_loop.h"

namespace tavolen::core::turns {

namespace {

task_loop::Approver approver_for(task_loop::ApprovalMode mode, const TaskLoopParts& parts) {
  switch (mode) {
    case task_loop::ApprovalMode::kInteractive:
      return task_loop::Approver::interactive(parts.gate, parts.queue);
    case task_loop::ApprovalMode::kHeadless:
      return task_loop::Approver::headless(parts.gate, parts.queue);
    case task_loop::ApprovalMode::kNone:
      break;
  }
  return task_loop::Approver::none();
}

}  // namespace

TurnLoop regular_task_loop(TaskLoopParts parts) {
  return [parts = std::move(parts)](TurnRequest request) {
    // Must come before the task is built, because request.spec is moved from there. parts is const
    // inside the closure, so nothing is moved out of it and the next turn finds it intact.
    auto approver = approver_for(request.spec.approval, parts);
    task_loop::RegularTaskRequest task{std::move(request.spec),
                                       std::move(request.prompt),
                                       std::move(request.events),
                                       parts.pipeline,
                                       std::move(approver),
                                       parts.activity,
                                       parts.provider,
                                       task_card::spawn_input_with_drafted_card};
    return task_loop::run_regular_task(std::move(task));
  };
}

}  // namespace tavolen::core::turns
