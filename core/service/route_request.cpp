#include "core/service/route_request.h"

#include <string_view>
#include <utility>

#include "core/server/method_answers.h"
#include "core/service/model_choice.h"
#include "core/service/ownership_snapshot.h"
#include "core/service/recall_methods.h"
#include "core/service/turn_send.h"
#include "core/storage/app_state.h"
#include "core/storage/routing_log.h"
#include "protocol/agents/agent_params.h"
#include "protocol/results/result_records.h"
#include "protocol/threads/thread_params.h"
#include "protocol/threads/turn_params.h"
#include "runtime/task.h"

namespace tavolen::core::service {

namespace {

using server::failed;
using server::missing;
using server::not_built;

using jsonrpc::JsonRpcErrorObject;
using jsonrpc::JsonRpcRequest;
using jsonrpc::Value;
using runtime::Awaitable;
using server::RequestResult;

template <class T>
RequestResult behind(const server::Component<T>& component, std::string_view method) {
  if (!component) return failed(component.error());
  return not_built(method);
}

// "turn/reroute": the user asks for the message to be answered as a new
// topic; the live segment is forgotten so the next message does not continue it.
RequestResult turn_reroute(const TavolenService& service, const std::optional<Value>& params) {
  auto reroute = jsonrpc::read_params<protocol::TurnRerouteParams>(params);
  if (!reroute) return failed(std::move(reroute).error());
  // A turn without a routing decision has nothing to correct.
  (void)storage::RoutingLog(service.db()).mark_corrected(reroute->turn_id.str());
  auto removed = storage::AppState(service.db()).remove(kLiveSegmentKey);
  if (!removed) return failed(server::internal_error(removed.error().own_text()));
  return protocol::to_json(protocol::TurnRerouteResponse{});
}

RequestResult agent_cancel(const TavolenService& service, const std::optional<Value>& params) {
  auto cancel = jsonrpc::read_params<protocol::AgentCancelParams>(params);
  if (!cancel) return failed(std::move(cancel).error());
  return behind(service.dispatcher().agents(), "agent/cancel");
}

RequestResult workflows_run(const TavolenService& service, const std::optional<Value>& params) {
  if (!service.workflows()) return failed(missing("workflows are not enabled"));
  if (!params || !params->is_object() || !params->contains("slug") ||
      !(*params)["slug"].is_string()) {
    return failed(JsonRpcErrorObject::invalid_params("missing `slug`"));
  }
  return not_built("workflows/run");
}

RequestResult resource_ownership(const TavolenService& service) {
  if (!service.resources()) return protocol::to_json(protocol::ResourceOwnershipSnapshot{});
  return protocol::to_json(ownership_snapshot(*service.resources()));
}

// A request answered by a task of its own, so the serve loop reads on.
Awaitable<void> answer_in_task(std::shared_ptr<TavolenService> service, JsonRpcRequest request,
                               transport::ConnectionSender out) {
  auto handling =
      service->dispatcher().handle_request(std::move(request.method), std::move(request.params));
  auto outcome = co_await std::move(handling);
  auto sending = send_reply(out, std::move(request.id), std::move(outcome));
  co_await std::move(sending);
}

// A routed request whose handling needs a component not in this build,
// answered from a task of its own as its handling will be.
Awaitable<void> refuse_in_task(transport::ConnectionSender out, jsonrpc::RequestId id,
                               RequestResult outcome) {
  auto sending = send_reply(out, std::move(id), std::move(outcome));
  co_await std::move(sending);
}

// "thread/append_notice": the request server appends the notice to the
// transcript; while a turn of the thread is in flight the notice also waits
// for that turn to end before it is recorded elsewhere.
Awaitable<RequestResult> append_notice(const TavolenService& service, std::optional<Value> params) {
  auto notice = jsonrpc::read_params<protocol::ThreadAppendNoticeParams>(params);
  if (!notice) co_return failed(std::move(notice).error());
  auto appending = service.dispatcher().handle_request("thread/append_notice", std::move(params));
  auto appended = co_await std::move(appending);
  if (!appended) co_return appended;
  auto& notices = service.appended_notices();
  std::lock_guard notice_lock(notices.mutex);
  bool in_flight = false;
  {
    auto& inflight = service.inflight_threads();
    std::lock_guard inflight_lock(inflight.mutex);
    const auto found = inflight.entries.find(notice->thread_id.str());
    in_flight = found != inflight.entries.end() && found->second > 0;
  }
  if (in_flight) notices.entries[notice->thread_id.str()].push_back(notice->text);
  co_return appended;
}

Awaitable<RequestResult> now(RequestResult result) { co_return result; }

// "turn/approve": the user's decision reaches the turn whose tool call waits
// for it; {delivered: false} when nothing waits for that call any more.
RequestResult turn_approve(const TavolenService& service, const std::optional<Value>& params) {
  auto answer = jsonrpc::read_params<protocol::TurnApproveParams>(params);
  if (!answer) return failed(std::move(answer).error());
  tools::ApprovalDecision decision =
      answer->approve ? tools::ApprovalDecision(tools::approval::Approve{answer->edited_input})
                      : tools::ApprovalDecision(
                            tools::approval::Decline{answer->reason.value_or("rejected by user")});
  std::optional<std::string_view> agent;
  if (answer->agent_id) agent = answer->agent_id->str();
  const bool delivered = service.approval_gate() &&
                         service.approval_gate()->resolve(agent, answer->tool_use_id, decision);
  return Value{{"delivered", delivered}};
}

// "turn/cancel": fires the running turn's token; its loop ends the turn with
// a canceled event. Answers null, whether or not the turn was still running.
RequestResult turn_cancel(const TavolenService& service, const std::optional<Value>& params) {
  auto cancel = jsonrpc::read_params<protocol::TurnCancelParams>(params);
  if (!cancel) return failed(std::move(cancel).error());
  if (service.turns()) (void)service.turns()->cancel(cancel->turn_id.str());
  return Value(nullptr);
}

}  // namespace

Awaitable<void> send_reply(transport::ConnectionSender& out, jsonrpc::RequestId id,
                           RequestResult outcome) {
  jsonrpc::JsonRpcMessage reply =
      outcome
          ? jsonrpc::JsonRpcMessage(jsonrpc::JsonRpcResponse{std::move(id), std::move(*outcome)})
          : jsonrpc::JsonRpcMessage(
                jsonrpc::JsonRpcError{std::move(id), std::move(outcome).error()});
  auto sending = out.send(std::move(reply));
  // A closed connection cannot be told; the work done stays done.
  const auto sent = co_await std::move(sending);
  (void)sent;
}

Awaitable<void> route_request(std::shared_ptr<TavolenService> service, JsonRpcRequest request,
                              transport::ConnectionSender out) {
  const TavolenService& core = *service;
  const std::string_view method = request.method;
  const auto& params = request.params;
  const auto& dispatcher = core.dispatcher();
  std::optional<Awaitable<RequestResult>> routed;

  if (method == "fs/previewImage" || method == "agent/spawn" || method == "agent/result") {
    const runtime::Executor executor = co_await boost::asio::this_coro::executor;
    runtime::Task<void> task;
    if (method == "fs/previewImage") {
      task = runtime::spawn(executor, answer_in_task(service, std::move(request), out));
    } else {
      auto refusal = behind(dispatcher.agents(), method);
      task =
          runtime::spawn(executor, refuse_in_task(out, std::move(request.id), std::move(refusal)));
    }
    task.detach();
    co_return;
  }

  if (method == "turn/send") {
    auto sending = turn_send(service, std::move(request.id), std::move(request.params), out);
    co_await std::move(sending);
    co_return;
  }
  if (method == "model/get") {
    routed = now(model_get(core, params));
  } else if (method == "model/set") {
    routed = now(model_set(core, params));
  } else if (method == "turn/cancel") {
    routed = now(turn_cancel(core, params));
  } else if (method == "turn/approve") {
    routed = now(turn_approve(core, params));
  } else if (method == "turn/reroute") {
    routed = now(turn_reroute(core, params));
  } else if (method == "recall/query") {
    routed = now(recall_query(core, params));
  } else if (method == "recall/factEdit") {
    routed = now(recall_fact_edit(core, params));
  } else if (method == "agent/cancel") {
    routed = now(agent_cancel(core, params));
  } else if (method == "agent/redirect") {
    routed = now(behind(dispatcher.agents(), method));
  } else if (method == "workflows/run") {
    routed = now(workflows_run(core, params));
  } else if (method == "resource/ownership") {
    routed = now(resource_ownership(core));
  } else if (method == "thread/append_notice") {
    routed = append_notice(core, std::move(request.params));
  } else {
    // "approvals/respond" items other than queued tool calls, and every
    // method that routing does not own, go to the request server.
    routed = dispatcher.handle_request(std::move(request.method), std::move(request.params));
  }
  auto outcome = co_await std::move(*routed);
  auto sending = send_reply(out, std::move(request.id), std::move(outcome));
  co_await std::move(sending);
}

}  // namespace tavolen::core::service
