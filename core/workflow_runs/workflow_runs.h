#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/workflow_runs/workflow_run_deps.h"
#include "core/workflows/workflow.h"
#include "runtime/executor.h"

namespace tavolen::core::workflow_runs {

// The notice a finished run posts: "Workflow “{name}” finished:\n\n{summary}".
std::string workflow_completion_text(const std::string& display_name, const std::string& summary);

// One run of a saved workflow: its run prompt, run headlessly in a new
// thread titled with the workflow's name (its slug when the name is empty)
// and sourced "workflow:{slug}"; then the run is recorded in the workflow's
// state (with the time the run started) and, when the run's bounded summary
// is not empty, posted to the user as a completion notice. A run whose model
// call failed ends with that failure: its state is not marked and nothing is
// posted. Fails with the first error of the run or of the state update; a
// failed post is only logged.
runtime::Awaitable<std::expected<void, Error>> run_one(WorkflowRunDeps deps,
                                                       workflows::Workflow workflow);

// Runs `run_one` and logs its failure at error level ("manual workflow run
// failed", with the workflow's slug and the error).
runtime::Awaitable<void> run_workflow_logged(WorkflowRunDeps deps, workflows::Workflow workflow);

// Starts `run_workflow_logged` as a task of its own on `executor` and
// returns at once.
void workflows_run(const runtime::Executor& executor, WorkflowRunDeps deps,
                   workflows::Workflow workflow);

}  // namespace tavolen::core::workflow_runs
