#pragma once

// Test stand-ins for the browser pane's outside: an engine and a pane host
// that record what they are asked, and a desktop that records events. A
// build can be held until the test releases it, to stage races without
// sleeping.

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/browser/browser_engine.h"
#include "app/browser/browser_state.h"
#include "app/browser/pane_host.h"
#include "app/host/desktop_host.h"
#include "app/host/testing/page_only_desktop.h"
#include "base/error.h"

namespace tavolen::app::browser::testing {

// The groups the tests use: the user's and one agent's.
inline const std::string kUserTabs(kUserGroup);
inline const std::string kAgentTabs = "agent:7/browser";

class RecordingEngine : public BrowserEngine {
 public:
  std::expected<void, base::Error> navigate(const std::string& url) override {
    return record("navigate " + url);
  }
  std::expected<void, base::Error> eval(const std::string& script) override {
    return record("eval " + script);
  }
  // The operations that answer record what they were asked ("eval_reply "
  // and the script, "screenshot", "os_input click 2x1 at 3,4", "os_draw
  // button 0: 1,2 3,4") and answer at once with the answer of reply_with.
  void eval_reply(ReplyTarget reply, const std::string& script) override {
    answer(reply, "eval_reply " + script);
  }
  void screenshot(ReplyTarget reply) override { answer(reply, "screenshot"); }
  void os_input(ReplyTarget reply, OsInput input, double x, double y) override {
    answer(reply, fmt::format("os_input {} at {},{}", describe(input), x, y));
  }
  void os_draw(ReplyTarget reply, std::vector<DrawPoint> points, std::uint8_t button) override {
    std::string call = fmt::format("os_draw button {}:", button);
    for (const auto& point : points) call += fmt::format(" {},{}", point.x, point.y);
    answer(reply, std::move(call));
  }
  void close() override { (void)record("close"); }
  bool gone() const override { return ended; }

  // Set when the browser behind the engine has ended (Chromium died).
  std::atomic<bool> ended{false};

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The error (Internal, of `text`) the next navigate or eval answers with.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // What the answering operations answer from now on (null at first).
  void reply_with(CommandAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

 private:
  static std::string describe(const OsInput& input) {
    struct Describe {
      std::string operator()(const ClickInput& click) const {
        return fmt::format("click {}x{}", click.button, click.count);
      }
      std::string operator()(const MoveInput&) const { return "move"; }
      std::string operator()(const KeyInput& key) const { return "key " + key.spec; }
      std::string operator()(const TypeInput& type) const { return "type " + type.text; }
      std::string operator()(const PasteInput& paste) const { return "paste " + paste.text; }
    };
    return std::visit(Describe{}, input);
  }
  void answer(const ReplyTarget& reply, std::string call) {
    CommandAnswer answer;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
      answer = answer_;
    }
    reply(std::move(answer));
  }
  std::expected<void, base::Error> record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (auto failure = std::exchange(failure_, std::nullopt)) {
      return std::unexpected(base::Error::internal(std::move(*failure)));
    }
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
  CommandAnswer answer_ = nullptr;
};

// Pane work runs at once here (the real host queues it on the main thread),
// written as "resize 3 10,20,300,200", "reframe 3 ...", "hide 3 true",
// "destroy 3", "close-engine", "build 3 <url> <rect>".
class RecordingPanes : public PaneHost {
 public:
  bool is_cef_initialized() const override { return cef_initialized; }

  std::uint64_t live_pane_count() const override {
    std::lock_guard lock(mutex_);
    return panes_.size();
  }

  std::shared_ptr<BrowserEngine> pane_engine(std::uint64_t tab_id) const override {
    std::lock_guard lock(mutex_);
    const auto found = panes_.find(tab_id);
    return found == panes_.end() ? nullptr : found->second.engine;
  }

  std::expected<void, base::Error> create_windowed_engine(std::uint64_t tab_id,
                                                          const std::string& url, PaneRect rect,
                                                          PaneCallbacks callbacks) override {
    std::unique_lock lock(mutex_);
    calls_.push_back(fmt::format("build {} {} {}", tab_id, url, text(rect)));
    ++builds_started_;
    changed_.notify_all();
    if (std::exchange(hold_next_, false)) {
      held_ = true;
      changed_.wait(lock, [&] { return !held_; });
    }
    // What the page reports while its browser is still being built.
    if (auto report = std::exchange(report_during_next_build, nullptr)) {
      lock.unlock();
      report(callbacks);
      lock.lock();
    }
    if (auto failure = std::exchange(failure_, std::nullopt)) {
      return std::unexpected(base::Error::internal(std::move(*failure)));
    }
    panes_[tab_id] = Pane{std::make_shared<RecordingEngine>(), std::move(callbacks)};
    return {};
  }

  // Written as "offscreen <url> <width>x<height>"; fails (null) after
  // fail_next_build.
  std::shared_ptr<BrowserEngine> create_offscreen_engine(const std::string& url, int width,
                                                         int height, FrameSink frames,
                                                         RequestGuard guard) override {
    std::function<void()> meanwhile;
    std::shared_ptr<RecordingEngine> engine;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(fmt::format("offscreen {} {}x{}", url, width, height));
      if (std::exchange(failure_, std::nullopt)) return nullptr;
      engine = std::make_shared<RecordingEngine>();
      offscreen_.push_back(Offscreen{engine, std::move(frames), std::move(guard)});
      meanwhile = std::exchange(during_next_offscreen_build_, nullptr);
    }
    if (meanwhile) meanwhile();
    return engine;
  }
  // Runs `work` inside the next off-screen build, as another thread would
  // while the caller waits for it.
  void during_next_offscreen_build(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    during_next_offscreen_build_ = std::move(work);
  }
  // The off-screen engines built so far, with their frame sinks.
  struct Offscreen {
    std::shared_ptr<RecordingEngine> engine;
    FrameSink frames;
    RequestGuard guard;  // what the built browser's requests pass
  };
  std::vector<Offscreen> offscreen_built() const {
    std::lock_guard lock(mutex_);
    return offscreen_;
  }

  void resize_pane(std::uint64_t tab_id, PaneRect rect) override {
    record(fmt::format("resize {} {}", tab_id, text(rect)));
  }
  void reframe_pane(std::uint64_t tab_id, PaneRect rect) override {
    record(fmt::format("reframe {} {}", tab_id, text(rect)));
  }
  void set_pane_hidden(std::uint64_t tab_id, bool hidden) override {
    record(fmt::format("hide {} {}", tab_id, hidden));
  }
  void destroy_pane(std::uint64_t tab_id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("destroy {}", tab_id));
    panes_.erase(tab_id);
  }
  void close_engine_on_main(std::shared_ptr<BrowserEngine> engine) override {
    engine->close();
    record("close-engine");
  }

  // The calls so far, and forgets them.
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  std::shared_ptr<RecordingEngine> engine(std::uint64_t tab_id) const {
    return std::static_pointer_cast<RecordingEngine>(pane_engine(tab_id));
  }
  // The callbacks the tab's browser was built with.
  PaneCallbacks callbacks(std::uint64_t tab_id) const {
    std::lock_guard lock(mutex_);
    return panes_.at(tab_id).callbacks;
  }
  // The next build fails with an Internal error of `text`.
  void fail_next_build(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // The next build waits, once started, until release_build.
  void hold_next_build() {
    std::lock_guard lock(mutex_);
    hold_next_ = true;
  }
  // Waits until `count` builds have started in all.
  void wait_for_builds(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return builds_started_ >= count; });
  }
  void release_build() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

  std::atomic<bool> cef_initialized = true;
  // Called with the next build's callbacks before that build returns (set
  // before the build starts).
  std::function<void(const PaneCallbacks&)> report_during_next_build;

 private:
  struct Pane {
    std::shared_ptr<RecordingEngine> engine;
    PaneCallbacks callbacks;
  };

  static std::string text(PaneRect rect) {
    return fmt::format("{},{},{},{}", rect.x, rect.y, rect.width, rect.height);
  }
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Pane> panes_;
  std::vector<std::string> calls_;
  std::vector<Offscreen> offscreen_;
  std::optional<std::string> failure_;
  std::function<void()> during_next_offscreen_build_;
  bool hold_next_ = false;
  bool held_ = false;
  int builds_started_ = 0;
};

// A desktop that keeps the events sent to the page.
class RecordingEvents : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string event, nlohmann::json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }

  std::vector<std::pair<std::string, nlohmann::json>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace tavolen::app::browser::testing
