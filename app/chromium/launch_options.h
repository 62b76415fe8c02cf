#pragma once

// How Chromium is started: the helper beside the executables, the profile
// directory and the switches. The switches are a pure function of the
// options, so they are checked by table.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"

namespace tavolen::app::chromium {

struct LaunchOptions {
  // The helper that execs Chromium (tavolen-helper beside the executables).
  std::filesystem::path helper;
  // Chromium's profile (<data dir>/browser-profile).
  std::filesystem::path profile_dir;
  // Added after the standard switches (tests turn off background
  // networking, component updates and sync with them).
  std::vector<std::string> extra_args;
  // The page Chromium opens at start; none leaves Chromium's own default.
  std::optional<std::string> default_page;
  // Chromium refuses its sandbox as root: only then is it switched off.
  bool running_as_root = false;
  // Read for TAVOLEN_CEF_NO_GPU_COMP (set to any value, also empty).
  base::EnvLookup env = base::process_env;
  // Chromium's standard error goes to ours only while the pane trace is on;
  // otherwise to /dev/null (it is noisy about D-Bus and GPU set-up).
  bool inherit_stderr = false;
};

// The switches that keep a test's Chromium off the network and quiet: no
// background networking, component updates, sync, first-run or default
// browser checks.
std::vector<std::string> quiet_test_switches();

// The command line after the program name, in order.
std::vector<std::string> chromium_arguments(const LaunchOptions& options);

}  // namespace tavolen::app::chromium
