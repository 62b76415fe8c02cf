#pragma once

#include <string_view>

#include "base/environment.h"

namespace tavolen::app::browser {

// The pane's diagnostic trace: lines beginning "[pane-dbg] " on standard
// error, printed only while TAVOLEN_CHROMIUM_PANE_DBG is set (to any value),
// which is read at every line so it can be switched on in a running process.
class PaneTrace {
 public:
  explicit PaneTrace(base::EnvLookup env = base::process_env) : env_(std::move(env)) {}

  bool enabled() const;
  // Prints "[pane-dbg] " and `line` with a line feed when enabled.
  void print(std::string_view line) const;

 private:
  base::EnvLookup env_;
};

}  // namespace tavolen::app::browser
