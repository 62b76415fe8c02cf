/*
 * Builds the trace as a closure that owns its lookup, so a caller can supply its own.
 */
#include "app/panes/pane_trace.h"

#include <cstdio>

namespace tavolen::app::panes {

PaneTrace process_pane_trace(base::EnvLookup env) {
  return [env = std::move(env)](const std::string& line) {
    if (!env("TAVOLEN_CHROMIUM_PANE_DBG")) return;
    std::fprintf(stderr, "%s\n", line.c_str());
  };
}

}  // namespace tavolen::app::panes
