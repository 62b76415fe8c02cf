/*
 * Keeps a map from tab id to engine and native view, changed on the main thread and read from
 * others under mutex_. A worker builds the browser, posts the mount and blocks on a shared
 * hand-over; the later view operations are posted and not waited for. Panes leave the map under
 * the lock but are torn down after it is released, so closing a browser never runs with the
 * registry locked. The count live_ is kept beside the map and changes when an id is added or
 * removed, not when its pane is replaced.
 */
#include "app/panes/pane_registry.h"

#include <fmt/format.h>

#include <condition_variable>
#include <optional>
#include <utility>
#include <vector>

#include "base/try.h"

namespace tavolen::app::panes {

namespace {

// The trace shows whole numbers, while the frame is computed from the unrounded rect.
std::string whole(const PaneRect& rect) {
  return fmt::format("{:.0f},{:.0f},{:.0f},{:.0f}", rect.x, rect.y, rect.width, rect.height);
}

std::string whole(const PaneFrame& frame) {
  return fmt::format("{},{},{},{}", frame.x, frame.y, frame.width, frame.height);
}

// The hand-over between a worker that asked for a pane and the main
// thread's mount. A waiter that gives up before the mount has started
// abandons it, so that no pane is left registered for a tab the tab model
// never recorded; once started, the mount is waited for to its end.
struct MountHandOver {
  std::mutex mutex;
  std::condition_variable done;
  // Set under the mutex by the main thread, as abandoned is by the worker; each side reads the
  // other's flag first, so at most one of them becomes true.
  bool started = false;
  bool abandoned = false;
  std::optional<std::expected<void, base::Error>> result;
};

}  // namespace

PaneRegistry::PaneRegistry(MainThread main, PaneTrace trace,
                           std::chrono::milliseconds build_timeout)
    : main_(std::move(main)), trace_(std::move(trace)), build_timeout_(build_timeout) {}

void PaneRegistry::set_container(std::shared_ptr<PaneContainer> container) {
  container_ = std::move(container);
}

std::shared_ptr<browser::BrowserEngine> PaneRegistry::pane_engine(std::uint64_t tab_id) const {
  std::lock_guard lock(mutex_);
  const auto found = panes_.find(tab_id);
  return found == panes_.end() ? nullptr : found->second.engine.engine;
}

std::expected<void, base::Error> PaneRegistry::create_windowed_engine(
    std::uint64_t tab_id, const std::string& url, const PaneRect& rect,
    const WindowedEngineFactory& make) {
  // On the main thread the mount could only run after the wait ended.
  if (main_.is_current()) return std::unexpected(pane_build_timed_out());
  // A factory error returns here, before anything is posted; the time-out below counts only the
  // wait for the mount, not the build.
  auto built = TRY(make(tab_id, url));

  // Shared, because an abandoned job still reads it after the worker has returned.
  auto hand_over = std::make_shared<MountHandOver>();
  main_.post([self = shared_from_this(), hand_over, tab_id, url, rect,
              engine = std::move(built)]() mutable {
    {
      std::lock_guard lock(hand_over->mutex);
      if (hand_over->abandoned) {
        engine.engine->close();
        return;
      }
      // The lock ends with this block, so that a worker timing out during the mount can wake and
      // see the flag.
      hand_over->started = true;
    }
    auto mounted = self->mount_pane(tab_id, url, rect, std::move(engine));
    {
      std::lock_guard lock(hand_over->mutex);
      hand_over->result = std::move(mounted);
    }
    hand_over->done.notify_all();
  });

  std::unique_lock lock(hand_over->mutex);
  if (!hand_over->done.wait_for(lock, build_timeout_,
                                [&] { return hand_over->result.has_value(); })) {
    if (!hand_over->started) {
      hand_over->abandoned = true;
      return std::unexpected(pane_build_timed_out());
    }
    // With a 10 s time-out, a mount begun at 9.9 s and lasting 0.3 s lets the worker return its
    // result at 10.2 s instead of an error.
    hand_over->done.wait(lock, [&] { return hand_over->result.has_value(); });
  }
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): both waits end only once it is in
  return std::move(*hand_over->result);
}

std::expected<void, base::Error> PaneRegistry::mount_pane(std::uint64_t tab_id,
                                                          const std::string& url,
                                                          const PaneRect& rect,
                                                          WindowedEngine engine) {
  // Both refusals close the browser, since the caller has already handed it over.
  auto fail = [&engine](std::string text) -> std::expected<void, base::Error> {
    if (engine.engine) engine.engine->close();
    return std::unexpected(base::Error::internal(std::move(text)));
  };
  // Checked first, as container_ has no lock and belongs to the main thread.
  if (!main_.is_current()) return fail("not on the main thread");
  if (!container_) return fail("no main window");
  // The source is passed on before the engine is moved into the pane below.
  std::unique_ptr<PaneSurface> surface = container_->add_pane(engine.source, frame_for(rect));
  trace_(
      fmt::format("[pane-dbg] windowed mount_pane id={} url={} (container hidden, awaiting "
                  "resize_pane to show)",
                  tab_id, url));
  // Outlives the lock's block, so the old browser is closed after mutex_ is released.
  std::optional<Pane> replaced;
  {
    std::lock_guard lock(mutex_);
    Pane pane{std::move(engine), std::move(surface)};
    if (auto found = panes_.find(tab_id); found != panes_.end()) {
      replaced = std::exchange(found->second, std::move(pane));
    } else {
      panes_.emplace(tab_id, std::move(pane));
      ++live_;
    }
  }
  if (replaced) tear_down(std::move(*replaced));
  return {};
}

void PaneRegistry::resize_pane(std::uint64_t tab_id, const PaneRect& rect) {
  on_main([tab_id, rect](PaneRegistry& self) { self.resize_now(tab_id, rect); });
}

void PaneRegistry::reframe_pane(std::uint64_t tab_id, const PaneRect& rect) {
  on_main([tab_id, rect](PaneRegistry& self) { self.reframe_now(tab_id, rect); });
}

void PaneRegistry::set_pane_hidden(std::uint64_t tab_id, bool hidden) {
  on_main([tab_id, hidden](PaneRegistry& self) { self.set_hidden_now(tab_id, hidden); });
}

void PaneRegistry::destroy_pane(std::uint64_t tab_id) {
  on_main([tab_id](PaneRegistry& self) { self.destroy_now(tab_id); });
}

void PaneRegistry::close_engine_on_main(std::shared_ptr<browser::BrowserEngine> engine) {
  if (!engine) return;
  main_.post([engine = std::move(engine)]() mutable {
    engine->close();
    // Drops the reference here on the main thread rather than whenever the job itself is
    // destroyed.
    engine.reset();
  });
}

void PaneRegistry::remove_windowed_panes() {
  if (!main_.is_current()) return;
  std::unordered_map<std::uint64_t, Pane> taken;
  {
    std::lock_guard lock(mutex_);
    // Readers find no engine from here on, though the panes are torn down one by one below.
    taken.swap(panes_);
  }
  for (auto& [id, pane] : taken) {
    --live_;
    tear_down(std::move(pane));
  }
}

void PaneRegistry::on_main(std::function<void(PaneRegistry&)> work) {
  // self keeps the registry alive until the job has run, which requires that a shared_ptr owns the
  // registry.
  main_.post([self = shared_from_this(), work = std::move(work)] {
    if (self->main_.is_current()) work(*self);
  });
}

// Callers check container_ first, as it is used here without a test.
PaneFrame PaneRegistry::frame_for(const PaneRect& rect) const {
  const PaneContainerGeometry geometry = container_->geometry();
  trace_(ns_frame_trace(geometry, rect));
  return ns_frame(geometry, rect);
}

void PaneRegistry::resize_now(std::uint64_t tab_id, const PaneRect& rect) {
  std::lock_guard lock(mutex_);
  const auto found = panes_.find(tab_id);
  if (found == panes_.end() || !container_) return;
  const PaneFrame frame = frame_for(rect);
  trace_(fmt::format("[pane-dbg] windowed resize_pane id={} rect=({}) -> frame=({}) show", tab_id,
                     whole(rect), whole(frame)));
  // Placed before it is shown, so the view does not appear at its old frame.
  found->second.surface->place(frame);
  found->second.surface->set_hidden(false);
}

void PaneRegistry::reframe_now(std::uint64_t tab_id, const PaneRect& rect) {
  std::lock_guard lock(mutex_);
  const auto found = panes_.find(tab_id);
  if (found == panes_.end() || !container_ || found->second.surface->hidden()) return;
  const PaneFrame frame = frame_for(rect);
  trace_(fmt::format("[pane-dbg] windowed reframe_pane id={} -> ({})", tab_id, whole(frame)));
  found->second.surface->place(frame);
}

void PaneRegistry::set_hidden_now(std::uint64_t tab_id, bool hidden) {
  std::lock_guard lock(mutex_);
  const auto found = panes_.find(tab_id);
  if (found == panes_.end()) return;
  trace_(fmt::format("[pane-dbg] windowed set_pane_hidden id={} hidden={}", tab_id, hidden));
  found->second.surface->set_hidden(hidden);
}

void PaneRegistry::destroy_now(std::uint64_t tab_id) {
  std::optional<Pane> removed;
  {
    std::lock_guard lock(mutex_);
    const auto found = panes_.find(tab_id);
    if (found == panes_.end()) return;
    // Moved out before the erase, which destroys the map's entry.
    removed = std::move(found->second);
    panes_.erase(found);
  }
  --live_;
  tear_down(std::move(*removed));
}

void PaneRegistry::tear_down(Pane pane) {
  // The view leaves the window before its browser is closed.
  pane.surface.reset();
  if (pane.engine.engine) pane.engine.engine->close();
}

}  // namespace tavolen::app::panes
