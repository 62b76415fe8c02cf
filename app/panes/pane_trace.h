#pragma once

#include <functional>
#include <string>

#include "base/environment.h"

namespace tavolen::app::panes {

// Where the pane's diagnostic trace lines go.
using PaneTrace = std::function<void(const std::string& line)>;

// The trace of the running process: each line goes to standard error while
// TAVOLEN_CHROMIUM_PANE_DBG is set (to anything, empty too), which is read
// at every line so that it can be switched on in a running debugger.
PaneTrace process_pane_trace(base::EnvLookup env = base::process_env);

}  // namespace tavolen::app::panes
