#include "core/workflow_runs/workflow_methods.h"

#include <string>
#include <utility>

#include "core/server/method_answers.h"
#include "core/turn_machinery/tavolen_service.h"
#include "core/workflow_runs/workflow_runs.h"
#include "protocol/workflows/workflow_params.h"

namespace tavolen::core::workflow_runs {
namespace {

using jsonrpc::JsonRpcErrorObject;
using server::RequestResult;

using Service = std::shared_ptr<turn_machinery::TavolenService>;

// The service while it is there and runs workflows; asked before the params
// are read.
std::expected<Service, JsonRpcErrorObject> running_workflows(
    const std::weak_ptr<turn_machinery::TavolenService>& weak) {
  auto service = weak.lock();
  if (!service || !service->components().workflows) {
    return std::unexpected(server::missing("workflows are not enabled"));
  }
  return service;
}

runtime::Awaitable<RequestResult> run_workflow(Service service,
                                               std::shared_ptr<noise_gate::NoiseGate> gate,
                                               protocol::WorkflowsRunParams params) {
  const auto& manager = service->components().workflows;
  auto found = manager->get(params.slug);
  if (!found) co_return server::failed(found.error());
  if (!*found) {
    co_return std::unexpected(
        JsonRpcErrorObject::invalid_params("unknown workflow: " + params.slug));
  }
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  workflows_run(executor, {std::move(service), std::move(gate)}, std::move(**found));
  co_return protocol::to_json(protocol::WorkflowsRunResult{true, std::move(params.slug)});
}

}  // namespace

void bind_workflow_methods(server::MethodTable& methods, const WorkflowMethodDeps& deps) {
  methods.bind_gated<protocol::WorkflowsRunParams>(
      "workflows/run", [weak = deps.service] { return running_workflows(weak); },
      [gate = deps.noise_gate](Service service, protocol::WorkflowsRunParams params) {
        return run_workflow(std::move(service), gate, std::move(params));
      },
      {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::workflow_runs
