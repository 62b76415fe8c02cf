#pragma once

#include <memory>
#include <optional>

#include "core/config/config.h"
#include "core/noise_gate/noise_gate.h"
#include "core/server/method_table.h"
#include "core/threads/thread_store.h"
#include "core/workflows/workflows_manager.h"

namespace tavolen::core::turn_machinery {
class TurnMachinery;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::workflow_runs {

// What the workflow methods use: the turn machinery their headless runs go
// through, the threads and settings the runs read, the saved workflows (none
// when workflows are not enabled) and the noise gate of the runs'
// completion notices.
struct WorkflowMethodDeps {
  std::shared_ptr<turn_machinery::TurnMachinery> machinery;
  std::shared_ptr<threads::ThreadStore> threads;
  std::optional<config::Config> config;
  std::shared_ptr<workflows::WorkflowsManager> workflows;
  std::shared_ptr<noise_gate::NoiseGate> noise_gate;
};

// "workflows/run" {slug}: looks the workflow up, starts its run as a task of
// its own and answers {"started": true, "slug"} at once.
void bind_workflow_methods(server::MethodTable& methods, const WorkflowMethodDeps& deps);

}  // namespace tavolen::core::workflow_runs
