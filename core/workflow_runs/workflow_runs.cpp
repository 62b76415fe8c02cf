/*
 * Carries a saved workflow from its prompt to a recorded run and a completion notice.
 * workflows_run spawns run_workflow_logged, which awaits run_one and logs its error, since a
 * detached task has no caller to return it to. In run_one the order matters: the headless run,
 * then the state update, then the post, and an error in either of the first two stops what
 * follows.
 */
#include "core/workflow_runs/workflow_runs.h"

#include <utility>

#include "base/log.h"
#include "base/wall_clock.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/workflow_runs/headless_run.h"
#include "core/workflow_runs/proactive_post.h"
#include "core/workflows/run_prompt.h"
#include "runtime/task.h"

namespace tavolen::core::workflow_runs {

std::string workflow_completion_text(const std::string& display_name, const std::string& summary) {
  return "Workflow \u201c" + display_name + "\u201d finished:\n\n" + summary;
}

runtime::Awaitable<std::expected<void, Error>> run_one(WorkflowRunDeps deps,
                                                       workflows::Workflow workflow) {
  const auto& machinery = deps.machinery;
  // Taken before the run, because mark_run records the start and the model call may take long.
  const std::int64_t started_at = base::wall_clock_ms();
  const std::string display_name = workflow.meta.name.empty() ? workflow.slug : workflow.meta.name;
  const std::string source = "workflow:" + workflow.slug;
  const auto& manager = deps.workflows;
  // Checked before the model is called, so no run starts that could not be recorded.
  if (!manager) co_return std::unexpected(Error::internal("workflows are not enabled"));
  auto running = run_headless(machinery, deps.threads, display_name, source,
                              workflows::render_run_prompt(workflow));
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran).error());
  if (auto marked = manager->mark_run(workflow.slug, started_at); !marked) {
    co_return std::unexpected(std::move(marked).error());
  }
  const std::string summary = workflows::bounded_summary(ran->text);
  // Nothing to tell the user: the run is recorded and counts as a success.
  if (summary.empty()) co_return std::expected<void, Error>();
  auto posting = post_to_user_at(deps, source, workflow_completion_text(display_name, summary));
  auto posted = co_await std::move(posting);
  // The run is already marked, so a failed post is a warning and does not turn it into a failure.
  if (!posted) {
    base::log().warn("workflow completion post failed workflow={} error={}", workflow.slug,
                     posted.error().to_string());
  }
  co_return std::expected<void, Error>();
}

runtime::Awaitable<void> run_workflow_logged(WorkflowRunDeps deps, workflows::Workflow workflow) {
  // Copied first, because the workflow is moved into run_one and the log line still needs its
  // slug.
  const std::string slug = workflow.slug;
  auto running = run_one(std::move(deps), std::move(workflow));
  auto ran = co_await std::move(running);
  if (!ran) {
    base::log().error("manual workflow run failed workflow={} error={}", slug,
                      ran.error().to_string());
  }
}

void workflows_run(const runtime::Executor& executor, WorkflowRunDeps deps,
                   workflows::Workflow workflow) {
  // Dependencies and workflow are moved into the coroutine's own parameters, so the detached task
  // does not rely on the caller's objects.
  runtime::spawn(executor, run_workflow_logged(std::move(deps), std::move(workflow))).detach();
}

}  // namespace tavolen::core::workflow_runs
