/*
 * Runs one approved command in a terminal of its own and turns the result into a tool outcome. The
 * arguments are checked first; then the terminal is opened, recorded for the caller, used for the
 * wait, closed and forgotten, in that order. The caller's stop and the optional time limit meet in
 * one child token, which is all the wait has to watch. Once a terminal is open, every outcome of
 * the wait goes through the same closing steps before it is reported.
 */
#include "core/cli_delegation/terminal_cli_delegation.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

#include "base/log.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/task_loop/races.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::core::cli_delegation {

using nlohmann::json;
using protocol::AgentId;
using resources::ResourceId;
using runtime::Awaitable;
using runtime::CancellationToken;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;

namespace {

// A time limit of a century or more is no limit: it could not be counted in
// the clock's nanoseconds.
constexpr std::uint64_t kLongestLimitMs = std::uint64_t{100} * 365 * 24 * 60 * 60 * 1000;

struct DelegationArgs {
  std::string command;  // trimmed
  // Empty means that the wait has no time limit.
  std::optional<std::uint64_t> limit_ms;
};

// Keys a terminal acts on rather than shows; only the line feed, which
// enters one line of a multi-line command, passes.
bool is_control_key(unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// Gives nothing for a missing key as well as for a negative, fractional or non-numeric value, so
// the caller can't tell these apart. The signed branch is for integers that json holds as signed
// although they are not negative.
std::optional<std::uint64_t> non_negative_integer(const json& args, std::string_view key) {
  const auto found = args.find(key);
  if (found == args.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

std::expected<DelegationArgs, std::string> read_args(const json& args) {
  constexpr std::string_view kNeedsCommand =
      "delegate_to_cli requires a non-empty string `command`";
  if (!args.is_object()) return std::unexpected(std::string(kNeedsCommand));
  const auto command = args.find("command");
  if (command == args.end() || !command->is_string()) {
    return std::unexpected(std::string(kNeedsCommand));
  }
  const auto trimmed = base::trim_white_space(command->get_ref<const std::string&>());
  // Trimming comes before this check, so a command of white space alone is refused like an empty
  // one.
  if (trimmed.empty()) return std::unexpected(std::string(kNeedsCommand));
  if (std::any_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return is_control_key(static_cast<unsigned char>(c)); })) {
    return std::unexpected(
        "delegate_to_cli `command` must hold no control characters other than line breaks");
  }
  auto limit = non_negative_integer(args, "timeout_ms");
  // From 3,153,600,000,000 ms upwards the call runs as if it had no "timeout_ms" at all; it is not
  // refused.
  if (limit && *limit >= kLongestLimitMs) limit.reset();
  return DelegationArgs{std::string(trimmed), limit};
}

// Fires the token once `limit` has passed, unless aborted first.
Awaitable<void> cancel_after(std::chrono::steady_clock::duration limit, CancellationToken token) {
  co_await runtime::sleep_for(limit);
  token.cancel();
}

Awaitable<std::expected<CliCompletion, Error>> wait_unless_stopped(
    panes::TerminalBridge& bridge, std::uint64_t id, std::string command,
    std::chrono::steady_clock::duration poll_interval, CancellationToken run) {
  // The stop or the limit may have fired while the terminal was opening, which nothing interrupts.
  // Looking here keeps the command from being typed at all in that case.
  if (run.is_cancelled()) co_return std::unexpected(cli_canceled());
  auto waiting = await_cli_completion(bridge, id, std::move(command), poll_interval, run);
  co_return co_await std::move(waiting);
}

}  // namespace

TerminalCliDelegation::TerminalCliDelegation(
    std::shared_ptr<panes::TerminalBridge> terminals,
    std::shared_ptr<resources::SharedResourceRegistry> resources, DelegationTimings timings)
    : terminals_(std::move(terminals)), resources_(std::move(resources)), timings_(timings) {}

void TerminalCliDelegation::record_terminal(std::uint64_t id, const AgentId& caller) const {
  // The registry is optional; without one the delegation runs the same but leaves no record of who
  // owns the terminal.
  if (!resources_) return;
  resources_->with([&](resources::ResourceRegistry& registry) {
    registry.record(ResourceId::for_terminal(id), resources::ResourceKind::Terminal, caller);
  });
}

void TerminalCliDelegation::forget_terminal(std::uint64_t id) const {
  if (!resources_) return;
  resources_->with([&](resources::ResourceRegistry& registry) {
    return registry.forget(ResourceId::for_terminal(id));
  });
}

Awaitable<void> TerminalCliDelegation::close_terminal(std::uint64_t id) const {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // A fresh token, because the run's token may already be canceled at this point and would end the
  // closing before it had a chance.
  CancellationToken expired;
  auto timer = runtime::spawn(executor, cancel_after(timings_.close_limit, expired));
  auto closing = task_loop::race_with_cancel(terminals_->close_agent_terminal(id), expired,
                                             task_loop::RaceOrder::RandomStart);
  // Two layers: the outer one is empty when close_limit ran out, the inner one holds the bridge's
  // own error. Both are only logged, so a failed close can't replace the command's result.
  const auto closed = co_await std::move(closing);
  if (!closed) {
    base::log().warn("delegate_to_cli timed out closing the terminal");
  } else if (!*closed) {
    base::log().warn("delegate_to_cli could not close the terminal: {}",
                     closed->error().own_text());
  }
}

Awaitable<DispatchOutcome> TerminalCliDelegation::drive_cli_delegation(
    std::filesystem::path workspace_root, json args, AgentId caller, CancellationToken cancel) {
  auto read = read_args(args);
  if (!read) co_return Failed{std::move(read).error()};
  // Checked after the arguments, so a call that is both malformed and stopped reports the
  // malformed arguments.
  if (cancel.is_cancelled()) co_return Failed{cli_canceled().own_text()};

  // The limit covers the whole run: it starts before the terminal opens.
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  // The deadline cancels this child and not `cancel` itself. That leaves `cancel` as the evidence,
  // further down, of whether the caller asked for the stop.
  const CancellationToken run = cancel.child();
  const auto& limit_ms = read->limit_ms;
  runtime::Task<void> deadline;
  if (limit_ms) {
    deadline = runtime::spawn(executor, cancel_after(std::chrono::milliseconds(*limit_ms), run));
  }

  auto opening = terminals_->open_agent_terminal(base::to_lossy_utf8(workspace_root.native()));
  auto opened = co_await std::move(opening);
  if (!opened) {
    // No id has arrived, so there is nothing to record, close or forget on this path.
    co_return Failed{"delegate_to_cli could not open a terminal: " + opened.error().own_text()};
  }
  const std::uint64_t id = *opened;
  // Recorded before anything is typed, so the terminal has its owner for as long as the command
  // runs.
  record_terminal(id, caller);

  auto waiting =
      wait_unless_stopped(*terminals_, id, std::move(read->command), timings_.poll_interval, run);
  auto waited = co_await std::move(waiting);
  // The limit covers the wait and not the clean-up, which close_terminal bounds by itself with
  // close_limit.
  deadline = {};
  auto closing = close_terminal(id);
  co_await std::move(closing);
  // Runs even if closing failed or timed out, so the registry keeps no entry for a terminal this
  // call is done with.
  forget_terminal(id);

  if (!waited) {
    // The caller's stop wins over a deadline that passed at the same time.
    const bool canceled = waited.error().kind() == Error::Kind::Canceled;
    // The wait reports Canceled for the caller's stop and for the deadline alike. With
    // "timeout_ms" 100 and `cancel` untouched, the deadline must have fired, and the message reads
    // "timed out after 100ms".
    if (canceled && limit_ms && !cancel.is_cancelled()) {
      co_return Failed{"delegate_to_cli timed out after " + std::to_string(*limit_ms) + "ms"};
    }
    co_return Failed{waited.error().own_text()};
  }
  // A command that exits with 2 still ends up here: the status is data for the caller, not a
  // failure of the tool.
  co_return Completed{json{{"stdout", std::move(waited->output)},
                           {"exit_code", waited->exit_status},
                           {"terminal_id", id}},
                      false};
}

std::shared_ptr<tool_pipeline::CliDelegation> delegation_through_panes(
    std::shared_ptr<panes::PaneBridge> pane_bridge,
    std::shared_ptr<resources::SharedResourceRegistry> resources) {
  // Without a pane bridge there is no delegation, so the caller has to expect a null pointer.
  if (!pane_bridge) return nullptr;
  return std::make_shared<TerminalCliDelegation>(
      std::make_shared<panes::PaneTerminalBridge>(std::move(pane_bridge)), std::move(resources));
}

}  // namespace tavolen::core::cli_delegation
