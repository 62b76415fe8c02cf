#pragma once

// A desktop for tests that care only about the page's events: the window
// calls do nothing and every picker is cancelled. A test names what it does
// with the events (records, counts or filters them) by overriding emit, and
// overrides any other call it wants to watch.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/host/desktop_host.h"

namespace tavolen::testing {

class PageOnlyDesktop : public app::DesktopHost {
 public:
  void show_main_window() override {}
  void restart() override {}
  void pick_folder(std::string, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void pick_items(std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  void show_error(std::string, std::string) override {}
};

}  // namespace tavolen::testing
