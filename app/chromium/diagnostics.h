#pragma once

// The browser pane's diagnostics: events with a level and a text (most of
// them beginning "chromium: "), silent unless the process installs a sink on
// the diagnostics logger; and the pane trace, "[pane-dbg] " lines printed to
// standard error only while TAVOLEN_CHROMIUM_PANE_DBG is set.

#include <string_view>

namespace tavolen::app::chromium {

enum class DiagnosticLevel { Debug, Info, Warning, Error };

// One diagnostic event; the text is given whole, with its prefix.
void diagnostic(DiagnosticLevel level, std::string_view text);

// Whether the pane trace is on: the variable is set, to any value (also
// empty). Read at every call, so a test may switch it.
bool pane_trace_enabled();

// Prints "[pane-dbg] " followed by `text` and a line feed to standard error
// when the pane trace is on.
void pane_trace(std::string_view text);

}  // namespace tavolen::app::chromium
