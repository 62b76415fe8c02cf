/*
 * Pins down the exact argument list built from launch options, and three switches the quiet test
 * set has to contain. The first test runs a table of cases through a faked environment and
 * compares whole lists, so order counts; the second checks membership alone.
 */
#include "app/chromium/launch_options.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace tavolen::app::chromium {
namespace {

// A missing name gives nullopt, a name set to "" gives the empty string; the table's empty-value
// case relies on that difference. The closure owns its map, so the lookup outlives the argument.
base::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ChromiumArguments, SwitchesByCase) {
  using Args = std::vector<std::string>;
  const Args base = {"--headless", "--remote-debugging-pipe", "--user-data-dir=/d/browser-profile",
                     "--disable-backgrounding-occluded-windows"};
  struct Case {
    bool root;
    std::map<std::string, std::string> env;
    Args extra;
    std::optional<std::string> page;
    // What must follow the base switches, in order: the last case expects four base arguments plus
    // these four, with the page at the end.
    Args tail;
  };
  const std::vector<Case> cases = {
      {false, {}, {}, std::nullopt, {}},
      // Only as root, where Chromium refuses its sandbox.
      {true, {}, {}, std::nullopt, {"--no-sandbox"}},
      // Set to anything, also empty.
      {false, {{"TAVOLEN_CEF_NO_GPU_COMP", ""}}, {}, std::nullopt, {"--disable-gpu-compositing"}},
      {false, {{"TAVOLEN_CHROMIUM_PANE_DBG", "1"}}, {}, std::nullopt, {}},
      {true,
       {{"TAVOLEN_CEF_NO_GPU_COMP", "1"}},
       {"--disable-sync"},
       "http://127.0.0.1:8/",
       {"--disable-gpu-compositing", "--no-sandbox", "--disable-sync", "http://127.0.0.1:8/"}},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    // Must match the directory spelled out in base, or every case fails.
    options.profile_dir = "/d/browser-profile";
    options.running_as_root = c.root;
    options.env = env_of(c.env);
    options.extra_args = c.extra;
    options.default_page = c.page;
    Args expected = base;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(chromium_arguments(options), expected);
  }
}

TEST(QuietTestSwitches, NoNetworkingUpdatesOrSync) {
  const auto switches = quiet_test_switches();
  for (const char* wanted :
       {"--disable-background-networking", "--disable-component-update", "--disable-sync"}) {
    EXPECT_NE(std::find(switches.begin(), switches.end(), wanted), switches.end()) << wanted;
  }
}

}  // namespace
}  // namespace tavolen::app::chromium
