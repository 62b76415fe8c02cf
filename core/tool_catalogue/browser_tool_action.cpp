/*
 * Maps tool names to pane bridge actions through a constant table, scanned from the top for an
 * exact match.
 */
#include "core/tool_catalogue/browser_tool_action.h"

#include <array>
#include <utility>

namespace tavolen::core::tool_catalogue {
namespace {

// Action names are not always the tool name without its prefix: browser_open_tab gives new_tab,
// and the terminal actions keep theirs. The size must match the rows, since missing ones would
// become entries with empty names that an empty tool name matches.
constexpr std::array<std::pair<std::string_view, BrowserAction>, 21> kActions{{
    {"browser_navigate", {"navigate", false}},
    {"browser_open_tab", {"new_tab", false}},
    {"browser_activate_tab", {"activate_tab", false}},
    {"browser_read", {"read", false}},
    {"browser_read_html", {"read_html", false}},
    {"browser_screenshot", {"screenshot", false}},
    {"browser_snapshot", {"snapshot", false}},
    {"browser_click", {"click", true}},
    {"browser_double_click", {"double_click", true}},
    {"browser_right_click", {"right_click", true}},
    {"browser_move", {"move", false}},
    {"browser_scroll", {"scroll", true}},
    {"browser_drag", {"drag", true}},
    {"browser_eval", {"eval", true}},
    {"browser_draw", {"draw", true}},
    {"browser_key", {"key", true}},
    {"browser_type", {"type", true}},
    {"browser_paste", {"paste", true}},
    {"terminal_read", {"terminal_read", false}},
    {"terminal_type", {"terminal_type", true}},
    {"terminal_key", {"terminal_key", true}},
}};

}  // namespace

std::optional<BrowserAction> browser_tool_action(std::string_view tool_name) {
  for (const auto& [name, action] : kActions) {
    // Returns a copy whose view points at a string literal, so it can be kept.
    if (name == tool_name) return action;
  }
  return std::nullopt;
}

}  // namespace tavolen::core::tool_catalogue
