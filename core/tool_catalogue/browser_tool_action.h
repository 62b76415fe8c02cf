#pragma once

#include <optional>
#include <string_view>

namespace tavolen::core::tool_catalogue {

// What the pane bridge does for a browser or terminal tool.
struct BrowserAction {
  std::string_view action;  // the bridge action's name
  // True when the action sends input to the page or the terminal, so the
  // call counts as a write to that pane.
  bool drives_pane = false;

  friend bool operator==(const BrowserAction&, const BrowserAction&) = default;
};

// The bridge action of one of the 21 browser_* and terminal_* tools; none
// for any other name (compared whole and case-sensitively).
std::optional<BrowserAction> browser_tool_action(std::string_view tool_name);

}  // namespace tavolen::core::tool_catalogue
