#pragma once

#include <chrono>
#include <memory>

#include "core/cli_delegation/await_cli_completion.h"
#include "core/panes/terminal_bridge.h"
#include "core/resources/resource_registry.h"
#include "core/tool_pipeline/pipeline_slots.h"

namespace tavolen::core::cli_delegation {

// The pauses of one delegation; tests shorten them.
struct DelegationTimings {
  std::chrono::steady_clock::duration poll_interval = kCliPollInterval;
  // How long closing the terminal may take before it is left to itself.
  std::chrono::steady_clock::duration close_limit = std::chrono::seconds(5);
};

// delegate_to_cli once the user has approved it: opens an agent terminal in
// the caller's workspace, records it as the caller's, types the command
// wrapped with its markers, waits for the done marker (under the call's
// optional "timeout_ms"), then closes the terminal and forgets it, whatever
// the outcome. Gives {"exit_code", "stdout", "terminal_id"}.
//
// The command is typed into a real shell, so it must be what the user
// approved and nothing more: a command holding control characters (which a
// terminal takes as keys: line editing, completion, interrupts) other than
// line breaks is refused, and white space around it is not typed (a final
// line break would end the typed line before the done marker's printf).
//
// Opening is not raced against the stop or the time-out: abandoning it
// could leave a terminal open whose id never arrives. The bridge bounds it.
class TerminalCliDelegation final : public tool_pipeline::CliDelegation {
 public:
  TerminalCliDelegation(std::shared_ptr<panes::TerminalBridge> terminals,
                        std::shared_ptr<resources::SharedResourceRegistry> resources,
                        DelegationTimings timings = {});

  runtime::Awaitable<tools::DispatchOutcome> drive_cli_delegation(
      std::filesystem::path workspace_root, nlohmann::json args, protocol::AgentId caller,
      runtime::CancellationToken cancel) override;

 private:
  void record_terminal(std::uint64_t id, const protocol::AgentId& caller) const;
  void forget_terminal(std::uint64_t id) const;
  runtime::Awaitable<void> close_terminal(std::uint64_t id) const;

  std::shared_ptr<panes::TerminalBridge> terminals_;
  std::shared_ptr<resources::SharedResourceRegistry> resources_;
  DelegationTimings timings_;
};

// The delegation over the panes' command channel, as the boot wires it.
std::shared_ptr<tool_pipeline::CliDelegation> delegation_through_panes(
    std::shared_ptr<panes::PaneBridge> pane_bridge,
    std::shared_ptr<resources::SharedResourceRegistry> resources);

}  // namespace tavolen::core::cli_delegation
