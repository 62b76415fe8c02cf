/*
 * Passes leveled events to the shared logger and, separately, prints trace lines to standard error
 * when an environment variable is present. The two paths share no state.
 */
#include "app/chromium/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"

namespace tavolen::app::chromium {

void diagnostic(DiagnosticLevel level, std::string_view text) {
  auto& logger = base::log();
  switch (level) {
    case DiagnosticLevel::Debug:
      // The text goes in as an argument and not as the format, so braces in it, common in JSON,
      // are printed as they are.
      logger.debug("{}", text);
      break;
    case DiagnosticLevel::Info:
      logger.info("{}", text);
      break;
    case DiagnosticLevel::Warning:
      logger.warn("{}", text);
      break;
    case DiagnosticLevel::Error:
      logger.error("{}", text);
      break;
  }
}

bool pane_trace_enabled() { return std::getenv("TAVOLEN_CHROMIUM_PANE_DBG") != nullptr; }

void pane_trace(std::string_view text) {
  if (!pane_trace_enabled()) return;
  // One write per line, so lines of several threads do not interleave.
  std::string line = "[pane-dbg] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tavolen::app::chromium
