/*
 * Checks the order of the exit hooks, that they run once, and that absent hooks are skipped.
 */
#include "app/shell/browser_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::app {
namespace {

// The hooks keep a reference to `calls`, so the vector must outlive every lifecycle that can run
// them.
BrowserHooks recording_hooks(std::vector<std::string>& calls) {
  return {
      .remove_panes = [&calls] { calls.push_back("panes"); },
      .release_engines = [&calls] { calls.push_back("engines"); },
      .shut_down = [&calls] { calls.push_back("browser"); },
  };
}

TEST(BrowserLifecycleTest, ExitEndsPanesThenEnginesThenTheBrowserOnce) {
  std::vector<std::string> calls;
  BrowserLifecycle lifecycle;
  lifecycle.set_hooks(recording_hooks(calls));
  lifecycle.run_exit();
  lifecycle.run_exit();
  // Comparing the whole list also shows that the second run_exit added nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{"panes", "engines", "browser"}));

  // Without hooks (no browser in this build), nothing happens.
  BrowserLifecycle bare;
  // Calling an empty std::function would throw, so returning normally is the check here.
  bare.run_exit();
  BrowserHooks partial;
  partial.shut_down = [&calls] { calls.push_back("browser only"); };
  BrowserLifecycle some;
  some.set_hooks(std::move(partial));
  some.run_exit();
  EXPECT_EQ(calls.back(), "browser only");
}

}  // namespace
}  // namespace tavolen::app
