#pragma once

#include <cstdint>
#include <memory>

#include "app/browser/pane_host.h"

namespace tavolen::app::browser {

// The pane operations as the tab model queues them: fire and forget, and
// skipped altogether while no windowed pane exists or no host is installed.
class PaneWork {
 public:
  explicit PaneWork(std::shared_ptr<PaneHost> host) : host_(std::move(host)) {}

  void resize(std::uint64_t id, PaneRect rect) const {
    if (live()) host_->resize_pane(id, rect);
  }
  void reframe(std::uint64_t id, PaneRect rect) const {
    if (live()) host_->reframe_pane(id, rect);
  }
  void hide(std::uint64_t id, bool hidden) const {
    if (live()) host_->set_pane_hidden(id, hidden);
  }
  void destroy(std::uint64_t id) const {
    if (live()) host_->destroy_pane(id);
  }

 private:
  bool live() const { return host_ && host_->live_pane_count() > 0; }

  std::shared_ptr<PaneHost> host_;
};

}  // namespace tavolen::app::browser
