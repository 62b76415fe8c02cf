/*
 * Runs a command in a terminal and waits for its end by polling. The command is typed wrapped for
 * this terminal id, then the scrollback is read repeatedly until parse_completion recognises the
 * expected markers. Bridge calls and pauses are raced against the cancel token, so a cancellation
 * also ends a wait in progress.
 */
#include "core/cli_delegation/await_cli_completion.h"

#include "core/task_loop/races.h"

namespace tavolen::core::cli_delegation {

using runtime::Awaitable;
using runtime::CancellationToken;

namespace {

Error bridge_failure(std::string_view what, const Error& error) {
  return Error::internal("delegate_to_cli could not " + std::string(what) + ": " +
                         error.own_text());
}

}  // namespace

Error cli_canceled() {
  return Error::with_text(Error::Kind::Canceled, "delegate_to_cli was canceled");
}

Awaitable<std::expected<CliCompletion, Error>> await_cli_completion(
    panes::TerminalBridge& bridge, std::uint64_t terminal_id, std::string command,
    std::chrono::steady_clock::duration poll_interval, CancellationToken cancel) {
  // Must come from the same terminal id as wrap_command below, or the completion would not be
  // recognised.
  const CliMarkers expected = markers(terminal_id);

  auto typing = task_loop::race_bridge_call_with_cancel(
      bridge.type_command(terminal_id, wrap_command(command, terminal_id)), cancel);
  auto typed = co_await std::move(typing);
  // Two layers: an empty outer value means the cancellation won, an inner error means the bridge
  // itself failed.
  if (!typed) co_return std::unexpected(cli_canceled());
  if (!*typed) co_return std::unexpected(bridge_failure("type the command", typed->error()));

  // There is no time limit here; the loop ends by completion, cancellation or a bridge failure.
  for (;;) {
    if (cancel.is_cancelled()) co_return std::unexpected(cli_canceled());
    auto reading =
        task_loop::race_bridge_call_with_cancel(bridge.read_scrollback(terminal_id), cancel);
    auto read = co_await std::move(reading);
    if (!read) co_return std::unexpected(cli_canceled());
    if (!*read) co_return std::unexpected(bridge_failure("read the terminal", read->error()));
    // Checked before the pause, so a command already finished at the first read returns without
    // waiting poll_interval.
    if (auto completion = parse_completion(**read, expected)) co_return std::move(*completion);

    auto pausing = task_loop::race_sleep_with_cancel(poll_interval, cancel);
    const bool slept = co_await std::move(pausing);
    if (!slept) co_return std::unexpected(cli_canceled());
  }
}

}  // namespace tavolen::core::cli_delegation
