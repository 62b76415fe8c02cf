#pragma once

#include <array>
#include <string_view>

namespace tavolen::app {

// The events the shell sends the page, each named here once. A feature
// names its event by one of these constants, never by its own text, and the
// page's table of shell events (app/web/src/bridge/shellEvents.ts) is
// checked against this list (tools/shell_events prints it; CTest
// shell_events_table compares), as the page's commands are against the
// command table.
namespace shell_events {

// The browser pane's tab records after each change: {"kind": "tabs",
// "active", "visibleGroup", "activeByGroup", "tabs"}.
inline constexpr char kBrowserTabs[] = "tavolen://browser";
// A screencast frame of an off-screen browser: {"group", "data", "width",
// "height"}.
inline constexpr char kBrowserFrame[] = "tavolen://browser-frame";
// One read of a terminal's output: {"id", "data"}.
inline constexpr char kTerminalOutput[] = "tavolen://terminal";
// Local files dragged onto the window: {"type", "paths"}, and "x", "y" on
// a drop.
inline constexpr char kFileDrop[] = "tavolen://file-drop";
// A notification of the core: {"method", "params"}.
inline constexpr char kNotification[] = "tavolen://notification";
// One finished item of a provider's import.
inline constexpr char kGoogleImportProgress[] = "onboarding_google_import_progress";
inline constexpr char kNotionImportProgress[] = "onboarding_notion_import_progress";

}  // namespace shell_events

// Every event the shell sends the page, in the order above.
inline constexpr std::array<std::string_view, 7> kShellEvents{
    shell_events::kBrowserTabs,          shell_events::kBrowserFrame,
    shell_events::kTerminalOutput,       shell_events::kFileDrop,
    shell_events::kNotification,         shell_events::kGoogleImportProgress,
    shell_events::kNotionImportProgress,
};

}  // namespace tavolen::app
