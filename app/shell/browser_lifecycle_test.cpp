#include "app/shell/browser_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::app {
namespace {

BrowserHooks recording_hooks(std::vector<std::string>& calls) {
  return {
      .start = [&calls] { calls.push_back("start"); },
      .remove_panes = [&calls] { calls.push_back("panes"); },
      .release_engines = [&calls] { calls.push_back("engines"); },
      .shut_down = [&calls] { calls.push_back("browser"); },
  };
}

TEST(BrowserLifecycleTest, OnlyTheFirstOccasionStartsTheBrowser) {
  std::vector<std::string> calls;
  BrowserLifecycle lifecycle;
  lifecycle.set_hooks(recording_hooks(calls));
  lifecycle.request_start();  // "app-painted"
  lifecycle.request_start();  // the 3-second task
  lifecycle.request_start();  // "app-painted" again, after a reload
  EXPECT_EQ(calls, (std::vector<std::string>{"start"}));
}

TEST(BrowserLifecycleTest, ExitEndsPanesThenEnginesThenTheBrowserOnce) {
  std::vector<std::string> calls;
  BrowserLifecycle lifecycle;
  lifecycle.set_hooks(recording_hooks(calls));
  lifecycle.run_exit();
  lifecycle.run_exit();
  EXPECT_EQ(calls, (std::vector<std::string>{"panes", "engines", "browser"}));

  // Without hooks (no browser in this build), nothing happens.
  BrowserLifecycle bare;
  bare.request_start();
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
