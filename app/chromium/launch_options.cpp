/*
 * Builds Chromium's command line by appending to fixed switches those that depend on the options,
 * without starting a process.
 */
#include "app/chromium/launch_options.h"

namespace tavolen::app::chromium {

std::vector<std::string> quiet_test_switches() {
  return {"--disable-background-networking", "--disable-component-update", "--disable-sync",
          "--no-first-run", "--no-default-browser-check"};
}

std::vector<std::string> chromium_arguments(const LaunchOptions& options) {
  std::vector<std::string> args = {"--headless", "--remote-debugging-pipe",
                                   "--user-data-dir=" + options.profile_dir.string(),
                                   "--disable-backgrounding-occluded-windows"};
  // The variable's presence decides, not its value. An empty `env` skips the lookup.
  if (options.env && options.env("TAVOLEN_CEF_NO_GPU_COMP")) {
    args.push_back("--disable-gpu-compositing");
  }
  if (options.running_as_root) args.push_back("--no-sandbox");
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // The page is a positional argument and goes last, after the extra switches.
  if (options.default_page) args.push_back(*options.default_page);
  return args;
}

}  // namespace tavolen::app::chromium
