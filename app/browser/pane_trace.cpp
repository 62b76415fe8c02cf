/*
 * Prints trace lines to standard error, each joined with its prefix and line feed first so that
 * one fwrite carries it whole.
 */
#include "app/browser/pane_trace.h"

#include <cstdio>
#include <string>

namespace tavolen::app::browser {

bool PaneTrace::enabled() const { return env_("TAVOLEN_CHROMIUM_PANE_DBG").has_value(); }

void PaneTrace::print(std::string_view line) const {
  if (!enabled()) return;
  const std::string text = "[pane-dbg] " + std::string(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tavolen::app::browser
