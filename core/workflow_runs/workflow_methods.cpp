#include "core/workflow_runs/workflow_methods.h"

#include <string>
#include <utility>

#include "core/server/method_answers.h"
#include "core/turn_machinery/tavolen_service.h"
#include "core/workflow_runs/workflow_runs.h"

namespace tavolen::core::workflow_runs {
namespace {

using jsonrpc::JsonRpcErrorObject;
using server::RequestResult;

runtime::Awaitable<RequestResult> run_workflow(std::weak_ptr<turn_machinery::TavolenService> weak,
                                               std::optional<jsonrpc::Value> params) {
  auto service = weak.lock();
  const auto* manager = service ? service->components().workflows.get() : nullptr;
  if (!manager) co_return std::unexpected(server::missing("workflows are not enabled"));
  const jsonrpc::Value* slug = nullptr;
  if (params && params->is_object()) {
    const auto member = params->find("slug");
    if (member != params->end() && member->is_string()) slug = &*member;
  }
  if (!slug) co_return std::unexpected(JsonRpcErrorObject::invalid_params("missing `slug`"));
  const std::string text = slug->get<std::string>();
  auto found = manager->get(text);
  if (!found) co_return server::failed(found.error());
  if (!*found) {
    co_return std::unexpected(JsonRpcErrorObject::invalid_params("unknown workflow: " + text));
  }
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  workflows_run(executor, std::move(service), std::move(**found));
  co_return jsonrpc::Value{{"started", true}, {"slug", text}};
}

}  // namespace

void bind_workflow_methods(server::MethodTable& methods, const WorkflowMethodDeps& deps) {
  methods.bind_raw("workflows/run", jsonrpc::ParamsRule::kOptional,
                   [weak = deps.service](std::optional<jsonrpc::Value> params) {
                     return run_workflow(weak, std::move(params));
                   },
                   {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::workflow_runs
