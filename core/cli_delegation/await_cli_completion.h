#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "core/cli_delegation/completion_markers.h"
#include "core/error.h"
#include "core/panes/terminal_bridge.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::cli_delegation {

// How often delegate_to_cli reads the terminal while it waits.
inline constexpr std::chrono::milliseconds kCliPollInterval{300};

// Types the command, wrapped with its markers, into the open terminal and
// reads the scroll-back every `poll_interval` until the done marker and the
// exit status are there. Each bridge call and each pause races `cancel`.
// Ends only by completion, by a bridge error ("delegate_to_cli could not
// type the command: ...", "... could not read the terminal: ...") or by
// cancellation (kind Canceled: "delegate_to_cli was canceled"); an overall
// time-out is the caller's. A non-zero exit status is still a completion.
// The terminal stays open in every case.
runtime::Awaitable<std::expected<CliCompletion, Error>> await_cli_completion(
    panes::TerminalBridge& bridge, std::uint64_t terminal_id, std::string command,
    std::chrono::steady_clock::duration poll_interval, runtime::CancellationToken cancel);

// The error of a wait ended by cancellation.
Error cli_canceled();

}  // namespace tavolen::core::cli_delegation
