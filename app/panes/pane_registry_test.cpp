/*
 * Drives the registry on a hand-cranked main thread, with fakes for engine, view and container
 * that append what they do to one shared log. Posted work waits in ManualMain until a test runs
 * it, which lets a test look at the state before and after the jobs. The thread that builds the
 * fixture counts as the main thread; calls from elsewhere are made on a std::thread. Results are
 * judged by the order of log entries, the trace lines, the live count and the engine lookup, and
 * the last test shortens the build time-out to reach the abandoned mount.
 */
#include "app/panes/pane_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace tavolen::app::panes {
namespace {

using namespace std::chrono_literals;

// Everything the fakes did, in order.
using Log = std::shared_ptr<std::vector<std::string>>;

// The main thread is the test's: posted work waits until the test runs it.
class ManualMain {
 public:
  // The thread that calls this becomes the main thread for is_current; a worker may still call it
  // just for post.
  MainThread main_thread() {
    return {[this](std::function<void()> work) {
              std::lock_guard lock(mutex_);
              work_.push_back(std::move(work));
              posted_.notify_all();
            },
            [id = std::this_thread::get_id()] { return std::this_thread::get_id() == id; }};
  }

  // Runs what is queued, in order; the number run.
  int run() {
    int count = 0;
    // Work that a job posts while this runs is run and counted too, since the queue is looked at
    // anew each time.
    while (auto work = next()) {
      (*work)();
      ++count;
    }
    return count;
  }

  // Runs posted work until `done` holds (at most ten seconds); whatever
  // makes it hold must post something too, to wake the loop.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // The predicate covers work posted before the wait began, so no wake-up is missed; false
      // means the deadline passed with the queue still empty.
      if (!posted_.wait_until(lock, deadline, [this] { return !work_.empty(); })) return false;
      // Released before running, since next() takes the same mutex, which is not recursive.
      lock.unlock();
      run();
    }
    return true;
  }

  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return work_.size();
  }

 private:
  std::optional<std::function<void()>> next() {
    std::lock_guard lock(mutex_);
    if (work_.empty()) return std::nullopt;
    auto work = std::move(work_.front());
    work_.pop_front();
    return work;
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> work_;
};

class FakeEngine final : public browser::BrowserEngine {
 public:
  FakeEngine(Log log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
  std::expected<void, base::Error> navigate(const std::string&) override { return {}; }
  std::expected<void, base::Error> eval(const std::string&) override { return {}; }
  void eval_reply(browser::ReplyTarget, const std::string&) override {}
  void screenshot(browser::ReplyTarget) override {}
  void os_input(browser::ReplyTarget, browser::OsInput, double, double) override {}
  void os_draw(browser::ReplyTarget, std::vector<browser::DrawPoint>, std::uint8_t) override {}
  // The one call that is logged; the others do nothing, as the registry does not call them.
  void close() override { log_->push_back("close " + name_); }

 private:
  Log log_;
  std::string name_;
};

class NoSource final : public PaneSource {
 public:
  void start_screencast(const ScreencastRequest&, FrameCallback) override {}
  void stop_screencast() override {}
  void acknowledge_frame(std::int64_t) override {}
  void mouse(const PaneMouseEvent&) override {}
  void key(const PaneKeyEvent&) override {}
  void commit_text(const PaneTextCommit&) override {}
};

std::string text(const PaneFrame& f) {
  return std::to_string(f.x) + "," + std::to_string(f.y) + "," + std::to_string(f.width) + "," +
         std::to_string(f.height);
}

class FakeSurface final : public PaneSurface {
 public:
  FakeSurface(Log log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
  // The destructor is the record of a view leaving the window, so its place in the log shows when
  // the registry let go of it.
  ~FakeSurface() override { log_->push_back("remove " + name_); }
  void place(const PaneFrame& frame) override {
    log_->push_back("place " + name_ + " " + text(frame));
  }
  void set_hidden(bool hidden) override {
    hidden_ = hidden;
    log_->push_back((hidden ? "hide " : "show ") + name_);
  }
  bool hidden() const override { return hidden_; }

 private:
  Log log_;
  std::string name_;
  // Starts hidden, as add_pane promises; reframe_pane reads this to decide whether to move the
  // view.
  bool hidden_ = true;
};

class FakeContainer final : public PaneContainer {
 public:
  explicit FakeContainer(Log log) : log_(std::move(log)) {}
  PaneContainerGeometry geometry() const override { return {true, 1000, 700, 1.0}; }
  std::unique_ptr<PaneSurface> add_pane(std::shared_ptr<PaneSource>,
                                        const PaneFrame& frame) override {
    // Numbered by order of adding, not by tab id: the first view is view1 even for tab 2.
    const std::string name = "view" + std::to_string(++count_);
    log_->push_back("add " + name + " " + text(frame));
    return std::make_unique<FakeSurface>(log_, name);
  }

 private:
  Log log_;
  int count_ = 0;
};

class PaneRegistryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so main_ must stay declared above registry_, whose
  // initialiser uses it.
  explicit PaneRegistryTest(std::chrono::milliseconds timeout = kPaneBuildTimeout)
      : registry_(std::make_shared<PaneRegistry>(
            main_.main_thread(), [this](const std::string& line) { trace_.push_back(line); },
            timeout)) {
    registry_->set_container(std::make_shared<FakeContainer>(log_));
  }

  WindowedEngine engine(const std::string& name) {
    return {std::make_shared<FakeEngine>(log_, name), std::make_shared<NoSource>()};
  }

  // Mounts directly, without the queue, which works because the test runs on the main thread. The
  // default rect is larger than the 1000 by 700 container and is expected to come through
  // unclipped.
  void mount(std::uint64_t id, const std::string& name, PaneRect rect = {0, 0, 1024, 768}) {
    ASSERT_TRUE(registry_->mount_pane(id, "https://example.test/", rect, engine(name)));
  }

  std::vector<std::string> take_log() { return std::exchange(*log_, {}); }

  ManualMain main_;
  Log log_ = std::make_shared<std::vector<std::string>>();
  std::vector<std::string> trace_;
  std::shared_ptr<PaneRegistry> registry_;
};

TEST_F(PaneRegistryTest, APaneMountsHiddenAndShowsOnlyWhenResized) {
  mount(1, "e1", {10.5, 20.5, 300, 200});
  // The frame has whole numbers: 10.5 becomes 11 and 20.5 becomes 21, while the size stays 300 by
  // 200.
  EXPECT_EQ(take_log(), (std::vector<std::string>{"add view1 11,21,300,200"}));
  EXPECT_EQ(registry_->live_pane_count(), 1u);
  EXPECT_NE(registry_->pane_engine(1), nullptr);
  EXPECT_EQ(trace_.back(),
            "[pane-dbg] windowed mount_pane id=1 url=https://example.test/ (container hidden, "
            "awaiting resize_pane to show)");

  // A hidden pane is not moved by a reframe.
  registry_->reframe_pane(1, {1, 2, 3, 4});
  main_.run();
  EXPECT_TRUE(take_log().empty());

  // The operations run on the main thread, in the order sent, not before.
  registry_->resize_pane(1, {40, 50, 640, 480});
  registry_->reframe_pane(1, {41, 51, 600, 400});
  registry_->set_pane_hidden(1, true);
  registry_->set_pane_hidden(1, false);
  EXPECT_TRUE(log_->empty());
  EXPECT_EQ(main_.run(), 4);
  EXPECT_EQ(take_log(),
            (std::vector<std::string>{"place view1 40,50,640,480", "show view1",
                                      "place view1 41,51,600,400", "hide view1", "show view1"}));
  // Six lines from four operations: the resize and the reframe each trace the frame calculation
  // and then themselves, and the two hidden changes trace one line each.
  const std::vector<std::string> traced(trace_.end() - 6, trace_.end());
  EXPECT_EQ(
      traced,
      (std::vector<std::string>{
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): long lines, wrapped
          "[pane-dbg] ns_frame in=(40.0,50.0,640.0,480.0) cv=(1000.0x700.0) flipped=true -> "
          "origin=(40.0,50.0)",
          "[pane-dbg] windowed resize_pane id=1 rect=(40,50,640,480) -> frame=(40,50,640,480) "
          "show",
          "[pane-dbg] ns_frame in=(41.0,51.0,600.0,400.0) cv=(1000.0x700.0) flipped=true -> "
          "origin=(41.0,51.0)",
          "[pane-dbg] windowed reframe_pane id=1 -> (41,51,600,400)",
          "[pane-dbg] windowed set_pane_hidden id=1 hidden=true",
          "[pane-dbg] windowed set_pane_hidden id=1 hidden=false",
      }));
}

TEST_F(PaneRegistryTest, OperationsOnUnknownOrDestroyedPanesDoNothing) {
  registry_->resize_pane(7, {0, 0, 10, 10});
  registry_->set_pane_hidden(7, false);
  registry_->destroy_pane(7);
  main_.run();
  EXPECT_TRUE(log_->empty());
  EXPECT_EQ(registry_->pane_engine(7), nullptr);

  mount(2, "e2");
  take_log();
  registry_->destroy_pane(2);
  registry_->resize_pane(2, {0, 0, 10, 10});
  // The second destroy finds no entry and returns before the count is lowered, which would
  // otherwise wrap below zero, as it is unsigned.
  registry_->destroy_pane(2);
  main_.run();
  // The view leaves the window before its browser closes.
  EXPECT_EQ(take_log(), (std::vector<std::string>{"remove view1", "close e2"}));
  EXPECT_EQ(registry_->live_pane_count(), 0u);
  EXPECT_EQ(registry_->pane_engine(2), nullptr);
}

TEST_F(PaneRegistryTest, MountingAnIdAgainReplacesItsPane) {
  mount(3, "old");
  mount(3, "new");
  // The new view is added before the old one goes, and the count stays at 1 because the id was
  // already in the map.
  EXPECT_EQ(take_log(),
            (std::vector<std::string>{"add view1 0,0,1024,768", "add view2 0,0,1024,768",
                                      "remove view1", "close old"}));
  EXPECT_EQ(registry_->live_pane_count(), 1u);
  registry_->resize_pane(3, {0, 0, 5, 5});
  main_.run();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"place view2 0,0,5,5", "show view2"}));
}

TEST_F(PaneRegistryTest, ExitRemovesEveryPaneOnTheMainThreadOnly) {
  mount(1, "e1");
  mount(2, "e2");
  take_log();
  // From another thread the call returns without touching a pane; the join makes the count below a
  // settled value.
  std::thread([&] { registry_->remove_windowed_panes(); }).join();
  EXPECT_EQ(registry_->live_pane_count(), 2u);

  registry_->remove_windowed_panes();
  EXPECT_EQ(registry_->live_pane_count(), 0u);
  auto log = take_log();
  // The map is unordered, so either tab may go first; sorting gives up the check that each view
  // goes before its browser, which another test makes.
  std::ranges::sort(log);
  EXPECT_EQ(log,
            (std::vector<std::string>{"close e1", "close e2", "remove view1", "remove view2"}));
  EXPECT_EQ(registry_->pane_engine(1), nullptr);
}

TEST_F(PaneRegistryTest, MountRefusesOffTheMainThreadAndWithoutAWindow) {
  std::expected<void, base::Error> off_main;
  std::thread([&] { off_main = registry_->mount_pane(1, "u", {}, engine("e1")); }).join();
  EXPECT_EQ(off_main, std::unexpected(base::Error::internal("not on the main thread")));

  registry_->set_container(nullptr);
  EXPECT_EQ(registry_->mount_pane(2, "u", {}, engine("e2")),
            std::unexpected(base::Error::internal("no main window")));
  // A refused mount closes the browser built for it and registers nothing.
  EXPECT_EQ(take_log(), (std::vector<std::string>{"close e1", "close e2"}));
  EXPECT_EQ(registry_->live_pane_count(), 0u);
}

TEST_F(PaneRegistryTest, AWorkerBuildsTheBrowserAndWaitsForTheMount) {
  std::atomic<bool> finished = false;
  std::expected<void, base::Error> result;
  std::thread worker([&] {
    result = registry_->create_windowed_engine(
        4, "https://a.test/", {1, 2, 3, 4},
        [&](std::uint64_t id,
            const std::string& url) -> std::expected<WindowedEngine, base::Error> {
          // The log has no lock; this entry is written before the mount is posted, and the queue's
          // mutex orders it before the main thread's own.
          log_->push_back("build " + std::to_string(id) + " " + url);
          return engine("e4");
        });
    // Set before the wake-up is posted: the other way round, the loop could run the empty job,
    // still see false and then wait out its ten seconds.
    finished = true;
    main_.main_thread().post([] {});  // wakes the test's loop
  });
  ASSERT_TRUE(main_.run_until([&] { return finished.load(); }));
  // result is a plain variable, so it is read only after the join.
  worker.join();
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(take_log(), (std::vector<std::string>{"build 4 https://a.test/", "add view1 1,2,3,4"}));
  EXPECT_EQ(registry_->live_pane_count(), 1u);
  EXPECT_NE(registry_->pane_engine(4), nullptr);
}

TEST_F(PaneRegistryTest, ABrowserThatCannotBeBuiltLeavesNothing) {
  std::expected<void, base::Error> result;
  std::thread([&] {
    result = registry_->create_windowed_engine(
        5, "u", {},
        [](std::uint64_t, const std::string&) -> std::expected<WindowedEngine, base::Error> {
          return std::unexpected(base::Error::internal("chromium: no target"));
        });
  }).join();
  EXPECT_EQ(result, std::unexpected(base::Error::internal("chromium: no target")));
  // Nothing queued shows that the error ended the call before the mount was posted.
  EXPECT_EQ(main_.queued(), 0u);
  EXPECT_EQ(registry_->live_pane_count(), 0u);
}

TEST_F(PaneRegistryTest, OnTheMainThreadTheBuildFailsAtOnce) {
  bool built = false;
  const auto result = registry_->create_windowed_engine(
      6, "u", {},
      [&](std::uint64_t, const std::string&) -> std::expected<WindowedEngine, base::Error> {
        built = true;
        return engine("e6");
      });
  EXPECT_EQ(result, std::unexpected(pane_build_timed_out()));
  // The thread check comes before the factory, so no browser exists that would need closing.
  EXPECT_FALSE(built);
  EXPECT_EQ(main_.queued(), 0u);
}

TEST_F(PaneRegistryTest, ClosingAnEngineWaitsForTheMainThread) {
  registry_->close_engine_on_main(std::make_shared<FakeEngine>(log_, "agent"));
  EXPECT_TRUE(log_->empty());
  main_.run();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"close agent"}));
}

class PaneRegistryTimeoutTest : public PaneRegistryTest {
 protected:
  // One millisecond is sure to pass, as the queue is not run while the worker waits.
  PaneRegistryTimeoutTest() : PaneRegistryTest(1ms) {}
};

TEST_F(PaneRegistryTimeoutTest, AMountTheWorkerGaveUpOnIsNeverMade) {
  std::expected<void, base::Error> result;
  std::thread([&] {
    result = registry_->create_windowed_engine(
        8, "u", {},
        [&](std::uint64_t, const std::string&) -> std::expected<WindowedEngine, base::Error> {
          return engine("e8");
        });
  }).join();
  // The join ends before the queue is run, so the job is certain to find the mount abandoned.
  EXPECT_EQ(result, std::unexpected(pane_build_timed_out()));
  // The main thread comes round at last: the browser is closed, no pane
  // is left for a tab the tab model never recorded.
  EXPECT_EQ(main_.run(), 1);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"close e8"}));
  EXPECT_EQ(registry_->live_pane_count(), 0u);
  EXPECT_EQ(registry_->pane_engine(8), nullptr);
}

}  // namespace
}  // namespace tavolen::app::panes
