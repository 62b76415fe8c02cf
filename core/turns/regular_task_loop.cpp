#include <utility>

#include "core/task_card/draft_task_card.h"
#include "core/task_loop/regular_task.h"
#include "core/turns/turn_loop.h"

namespace tavolen::core::turns {

namespace {

task_loop::Approver approver_for(ApprovalMode mode, const TaskLoopParts& parts) {
  switch (mode) {
    case ApprovalMode::kInteractive:
      return task_loop::Approver::interactive(parts.gate, parts.queue);
    case ApprovalMode::kHeadless:
      return task_loop::Approver::headless(parts.gate, parts.queue);
    case ApprovalMode::kNone:
      break;
  }
  return task_loop::Approver::none();
}

}  // namespace

TurnLoop regular_task_loop(TaskLoopParts parts) {
  return [parts = std::move(parts)](TurnRequest request) {
    task_loop::RegularTaskRequest task{std::move(request.turn_id),
                                       std::move(request.agent_id),
                                       std::move(request.conversation),
                                       std::move(request.system_prompt),
                                       std::move(request.model_settings),
                                       std::move(request.tools),
                                       request.token_cap,
                                       std::move(request.events),
                                       std::move(request.cancel),
                                       parts.pipeline,
                                       approver_for(request.approval, parts),
                                       parts.activity,
                                       parts.provider,
                                       task_card::spawn_input_with_drafted_card};
    return task_loop::run_regular_task(std::move(task));
  };
}

}  // namespace tavolen::core::turns
