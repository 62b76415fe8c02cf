#pragma once

#include <memory>
#include <optional>

#include "core/config/config.h"
#include "core/noise_gate/noise_gate.h"
#include "core/threads/thread_store.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/workflows/workflows_manager.h"

namespace tavolen::core::workflow_runs {

// What a workflow run uses: the turn machinery its headless run goes
// through, the threads it runs and posts in, the settings that switch
// proactive posts on, the saved workflows whose state records the run, and
// the noise gate its completion notice passes (one for every run of the
// core, so its daily cap and duplicates count them all).
struct WorkflowRunDeps {
  std::shared_ptr<turn_machinery::TurnMachinery> machinery;
  std::shared_ptr<threads::ThreadStore> threads;
  std::optional<config::Config> config;
  std::shared_ptr<workflows::WorkflowsManager> workflows;
  std::shared_ptr<noise_gate::NoiseGate> noise_gate;
};

}  // namespace tavolen::core::workflow_runs
