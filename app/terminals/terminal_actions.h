#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/host/desktop_host.h"
#include "app/terminals/terminal_registry.h"

namespace tavolen::app::terminals {

// Agent terminals' size.
inline constexpr int kAgentTerminalCols = 120;
inline constexpr int kAgentTerminalRows = 40;

// An action's "data", or its error text.
using ActionResult = std::expected<nlohmann::json, base::Error>;

// The member as an unsigned 64-bit integer when it is a JSON number holding
// a non-negative integer; none for anything else (a text "3" included, or a
// value that is not an object).
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key);

// Whether the terminals bind the action (one of those below).
bool is_terminal_action(std::string_view action);

// Carries out one of the agents' terminal actions (terminal_open,
// terminal_type, terminal_key, terminal_read, terminal_close) on the
// registry; any other action fails with "unknown terminal action: <action>".
ActionResult run_terminal_action(TerminalRegistry& terminal,
                                 const std::shared_ptr<DesktopHost>& host, std::string_view action,
                                 const nlohmann::json& args);

}  // namespace tavolen::app::terminals
