#pragma once

#include <span>
#include <string_view>

namespace tavolen::app {

// The webview framework's own commands, which the page reaches through the
// same invocation channel as the application's commands. Only those granted
// to the window may be called from the page; the others serve the shell
// itself.
enum class FrameworkCommand {
  EventEmit,             // {event, payload}: the page emits an event
  WindowStartDragging,   // dragging the window by the page's title bar
  WindowToggleMaximize,  // the title bar's double click
  WindowIsMaximized,     // window state query
  ClipboardWriteText,    // {text}
  WindowStateSave,       // the window-state facility (the shell's own)
  DialogMessage,         // native dialogs (the shell's own)
  AutomationCoreNotice,  // {method, params}: a notification on the core's side of the link
  AutomationCommandLog,  // the page's calls so far and how each ended
};

struct FrameworkCommandInfo {
  std::string_view name;
  FrameworkCommand command;
  bool granted_to_page;
  // Exists only while automation is allowed (the display tests' switch).
  bool automation_only = false;
};

inline constexpr std::string_view kFrameworkCommandPrefix = "fw.";

std::span<const FrameworkCommandInfo> framework_commands();

// The framework command of that name, or null.
const FrameworkCommandInfo* find_framework_command(std::string_view name);

}  // namespace tavolen::app
