#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/panes/pane_bridge.h"
#include "runtime/executor.h"

namespace tavolen::core::panes {

// The terminal operations of command-line delegation: a terminal of its own
// in the application's terminal side, a command typed into it, its
// scroll-back read, and the terminal closed. A failed operation gives the
// pane's error.
class TerminalBridge {
 public:
  virtual ~TerminalBridge() = default;
  // Opens an agent terminal starting in `cwd`; gives its id.
  virtual runtime::Awaitable<std::expected<std::uint64_t, Error>> open_agent_terminal(
      std::string cwd) = 0;
  // Types `text` followed by Enter.
  virtual runtime::Awaitable<std::expected<void, Error>> type_command(std::uint64_t id,
                                                                      std::string text) = 0;
  // The terminal's cleaned scroll-back; empty when the answer holds none.
  virtual runtime::Awaitable<std::expected<std::string, Error>> read_scrollback(
      std::uint64_t id) = 0;
  virtual runtime::Awaitable<std::expected<void, Error>> close_agent_terminal(std::uint64_t id) = 0;
};

// The terminal operations as pane commands through the pane bridge
// ("terminal_open", "terminal_type", "terminal_read", "terminal_close"),
// sent without a group.
class PaneTerminalBridge final : public TerminalBridge {
 public:
  explicit PaneTerminalBridge(std::shared_ptr<PaneBridge> bridge) : bridge_(std::move(bridge)) {}

  runtime::Awaitable<std::expected<std::uint64_t, Error>> open_agent_terminal(
      std::string cwd) override;
  runtime::Awaitable<std::expected<void, Error>> type_command(std::uint64_t id,
                                                              std::string text) override;
  runtime::Awaitable<std::expected<std::string, Error>> read_scrollback(std::uint64_t id) override;
  runtime::Awaitable<std::expected<void, Error>> close_agent_terminal(std::uint64_t id) override;

 private:
  std::shared_ptr<PaneBridge> bridge_;
};

}  // namespace tavolen::core::panes
