/*
 * Checks the exact text of two outputs: diagnostics reach the captured log prefixed with their
 * level, in call order, and pane traces go to standard error while an environment variable exists.
 */
#include "app/chromium/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/captured_log.h"

namespace tavolen::app::chromium {
namespace {

TEST(Diagnostics, EventsKeepTheirLevelAndText) {
  tavolen::testing::CapturedLog log;
  diagnostic(DiagnosticLevel::Debug, "chromium: d");
  diagnostic(DiagnosticLevel::Info, "chromium: i");
  diagnostic(DiagnosticLevel::Warning, "chromium: w");
  diagnostic(DiagnosticLevel::Error, "chromium: e");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug chromium: d", "info chromium: i",
                                                   "warning chromium: w", "error chromium: e"}));
}

// Clearing the variable first keeps a value inherited from the shell from switching the trace on.
TEST(PaneTrace, PrintedOnlyWhileTheVariableIsSet) {
  ::unsetenv("TAVOLEN_CHROMIUM_PANE_DBG");
  ::testing::internal::CaptureStderr();
  pane_trace("hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Set to anything, also empty.
  ::setenv("TAVOLEN_CHROMIUM_PANE_DBG", "", 1);
  ::testing::internal::CaptureStderr();
  pane_trace("cdp navigate target=T url=u");
  // The prefix and the final newline come from pane_trace; the argument has neither.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pane-dbg] cdp navigate target=T url=u\n");
  ::unsetenv("TAVOLEN_CHROMIUM_PANE_DBG");
}

}  // namespace
}  // namespace tavolen::app::chromium
