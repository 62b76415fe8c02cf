/*
 * Binds "workflows/run" to a handler that looks a saved workflow up by slug, starts its run in the
 * background and answers right away. Errors found before the start, such as disabled workflows or
 * an unknown slug, go back to the client. What goes wrong in the run itself goes to the log,
 * because the answer does not wait for it.
 */
#include "core/workflow_runs/workflow_methods.h"

#include <string>
#include <utility>

#include "core/server/method_answers.h"
#include "core/workflow_runs/workflow_runs.h"
#include "protocol/workflows/workflow_params.h"

namespace tavolen::core::workflow_runs {
namespace {

using jsonrpc::JsonRpcErrorObject;
using server::RequestResult;

// The saved workflows while workflows are enabled; asked before the params
// are read.
std::expected<std::shared_ptr<workflows::WorkflowsManager>, JsonRpcErrorObject> running_workflows(
    const WorkflowMethodDeps& deps) {
  if (!deps.workflows) return std::unexpected(server::missing("workflows are not enabled"));
  return deps.workflows;
}

runtime::Awaitable<RequestResult> run_workflow(std::shared_ptr<workflows::WorkflowsManager> manager,
                                               WorkflowRunDeps run,
                                               protocol::WorkflowsRunParams params) {
  // An error means the lookup failed; an empty optional means no workflow has this slug, which is
  // answered as the caller's bad parameter.
  auto found = manager->get(params.slug);
  if (!found) co_return server::failed(found.error());
  std::optional<workflows::Workflow>& workflow = *found;
  if (!workflow) {
    co_return std::unexpected(
        JsonRpcErrorObject::invalid_params("unknown workflow: " + params.slug));
  }
  // The run is spawned on the executor this request runs on, and may outlive the request.
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  workflows_run(executor, std::move(run), std::move(*workflow));
  co_return protocol::to_json(protocol::WorkflowsRunResult{true, std::move(params.slug)});
}

}  // namespace

void bind_workflow_methods(server::MethodTable& methods, const WorkflowMethodDeps& deps) {
  methods.bind_gated<protocol::WorkflowsRunParams>(
      "workflows/run", [deps] { return running_workflows(deps); },
      [run = WorkflowRunDeps{deps.machinery, deps.threads, deps.config, deps.workflows,
                             deps.noise_gate}](std::shared_ptr<workflows::WorkflowsManager> manager,
                                               protocol::WorkflowsRunParams params) {
        return run_workflow(std::move(manager), run, std::move(params));
      },
      {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::workflow_runs
