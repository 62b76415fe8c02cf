/*
 * Runs a workspace tool call (file read, file write, patch or shell command) off the caller's
 * thread and stops waiting for it when the user cancels. run_workspace_tool_in_pool joins two
 * coroutines by a oneshot channel: a detached one runs run_workspace_tool on the blocking pool and
 * sends its outcome, the other races that answer against the cancellation token. A stop ends the
 * wait but not the job, because the token is not handed to the worker.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/file_tools/file_workers.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/builtin/shell_run.h"
#include "runtime/blocking_pool.h"
#include "runtime/oneshot.h"
#include "runtime/own_strand.h"

namespace tavolen::core::tool_pipeline {
namespace {

namespace asio = boost::asio;
using runtime::Awaitable;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;

std::string stopped_text(std::string_view tool_name) {
  return std::string(tool_name) + " stopped by user";
}

// Runs the worker on a pool thread and hands its outcome over; a receiver
// that stopped waiting drops it.
Awaitable<void> run_worker(runtime::OneshotSender<DispatchOutcome> sender,
                           tools::WorkspaceWork work, nlohmann::json args,
                           workspace::WorkspaceState state) {
  // The lambda owns the arguments and the state, because the pool may still be running it after
  // the caller has returned on a stop.
  auto job = [work, args = std::move(args), state = std::move(state)] {
    return run_workspace_tool(work, args, state);
  };
  auto running = runtime::default_blocking_pool().run(std::move(job));
  auto outcome = co_await std::move(running);
  sender.send(std::move(outcome));
}

Awaitable<DispatchOutcome> race_worker_and_stop(runtime::OneshotReceiver<DispatchOutcome> receiver,
                                                runtime::CancellationToken cancel,
                                                std::string tool_name) {
  using namespace asio::experimental::awaitable_operators;
  auto stop = cancel.cancelled();
  auto answer = receiver.recv();
  auto first = std::move(stop) || std::move(answer);
  auto winner = co_await std::move(first);
  // A stop wins a tie: if the answer came first but the token is cancelled by now, the outcome is
  // dropped and the call reports, say, "fs_write stopped by user".
  if (winner.index() == 0 || cancel.is_cancelled()) co_return Failed{stopped_text(tool_name)};
  auto& answered = std::get<1>(winner);
  // No value means the sender went away unsent, as when run_worker ends by an exception before its
  // send; being detached, it reports that nowhere else.
  if (!answered) co_return Failed{tool_name + " worker died"};
  co_return std::move(*answered);
}

}  // namespace

DispatchOutcome run_workspace_tool(tools::WorkspaceWork work, const nlohmann::json& args,
                                   const workspace::WorkspaceState& state) {
  // ShellCommand leaves the switch for the return below it, so the lambda has a result on each
  // path.
  tools::ToolResult result = [&] {
    switch (work) {
      case tools::WorkspaceWork::ReadFile:
        return file_tools::fs_read_in(state, args);
      case tools::WorkspaceWork::WriteFile:
        return file_tools::fs_write_in(state, args);
      case tools::WorkspaceWork::PatchFiles:
        return file_tools::apply_patch_in(state, args);
      case tools::WorkspaceWork::ShellCommand:
        break;
    }
    return tools::shell_run_in(state, args);
  }();
  if (!result) return Failed{std::move(result).error()};
  return Completed{std::move(*result), false};
}

Awaitable<DispatchOutcome> run_workspace_tool_in_pool(std::string tool_name,
                                                      tools::WorkspaceWork work,
                                                      nlohmann::json args,
                                                      workspace::WorkspaceState state,
                                                      runtime::CancellationToken cancel) {
  if (cancel.is_cancelled()) co_return Failed{stopped_text(tool_name)};
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = runtime::oneshot<DispatchOutcome>(executor);
  auto worker = run_worker(std::move(sender), work, std::move(args), std::move(state));
  // Detached, so the worker coroutine can outlive this one when a stop wins; that is why it takes
  // its parameters by value.
  asio::co_spawn(executor, std::move(worker), asio::detached);
  auto race = race_worker_and_stop(std::move(receiver), std::move(cancel), std::move(tool_name));
  auto raced = runtime::on_own_strand(std::move(race));
  co_return co_await std::move(raced);
}

}  // namespace tavolen::core::tool_pipeline
