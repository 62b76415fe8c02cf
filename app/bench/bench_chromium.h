#pragma once

// The Chromium a benchmark measures: quiet, on about:blank, with its profile
// in a new temporary folder that goes when it does.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "app/chromium/chromium_host.h"
#include "app/chromium/launch_options.h"

namespace tavolen::app::bench {

class BenchChromium {
 public:
  // Started, or null with the reason printed after `name` on standard error.
  static std::unique_ptr<BenchChromium> start(const char* name) {
    char profile_template[] = "/tmp/tavolen-bench-XXXXXX";
    if (::mkdtemp(profile_template) == nullptr) {
      std::fprintf(stderr, "%s: no temporary folder\n", name);
      return nullptr;
    }
    std::ostringstream err;
    auto options = chromium::application_host_options(profile_template, err);
    options.extra_args = chromium::quiet_test_switches();
    options.default_page = "about:blank";
    std::unique_ptr<BenchChromium> started(new BenchChromium(profile_template, options));
    if (!options.chromium) {
      std::fprintf(stderr, "%s: %s", name, err.str().c_str());
      return nullptr;
    }
    started->host_.ensure_started();
    if (!started->host_.browser()) {
      std::fprintf(stderr, "%s: Chromium did not start\n", name);
      return nullptr;
    }
    return started;
  }

  ~BenchChromium() {
    host_.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
  BenchChromium(const BenchChromium&) = delete;
  BenchChromium& operator=(const BenchChromium&) = delete;

  std::shared_ptr<chromium::ChromiumBrowser> browser() const { return host_.browser(); }

 private:
  BenchChromium(std::filesystem::path profile, chromium::HostOptions options)
      : profile_(std::move(profile)), host_(std::move(options)) {}

  const std::filesystem::path profile_;
  chromium::ChromiumHost host_;
};

}  // namespace tavolen::app::bench
