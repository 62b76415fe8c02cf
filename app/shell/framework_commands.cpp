/*
 * Holds the fixed table of framework commands and looks them up by name.
 */
#include "app/shell/framework_commands.h"

#include <algorithm>
#include <array>

namespace tavolen::app {

namespace {

// The size must match the entries: with fewer, the rest would be blank and an empty name would
// find one. Rows without a fourth value keep automation_only false.
constexpr std::array<FrameworkCommandInfo, 9> kCommands{{
    {"fw.event.emit", FrameworkCommand::EventEmit, true},
    {"fw.window.start_dragging", FrameworkCommand::WindowStartDragging, true},
    {"fw.window.toggle_maximize", FrameworkCommand::WindowToggleMaximize, true},
    {"fw.window.is_maximized", FrameworkCommand::WindowIsMaximized, true},
    {"fw.clipboard.write_text", FrameworkCommand::ClipboardWriteText, true},
    {"fw.window_state.save", FrameworkCommand::WindowStateSave, false},
    {"fw.dialog.message", FrameworkCommand::DialogMessage, false},
    {"fw.automation.core_notice", FrameworkCommand::AutomationCoreNotice, true, true},
    {"fw.automation.command_log", FrameworkCommand::AutomationCommandLog, true, true},
}};

}  // namespace

std::span<const FrameworkCommandInfo> framework_commands() { return kCommands; }

// Matches the whole name, case included. The pointer leads into the static table and stays valid;
// checking granted_to_page and automation_only is left to the caller.
const FrameworkCommandInfo* find_framework_command(std::string_view name) {
  const auto found = std::ranges::find(kCommands, name, &FrameworkCommandInfo::name);
  return found == kCommands.end() ? nullptr : &*found;
}

}  // namespace tavolen::app
