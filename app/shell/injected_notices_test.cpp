/*
 * Runs a real in-process link with injected notifications and checks where they come out. link()
 * starts the core with the serving side wrapped by InjectedNotices and with the real notification
 * pump, which delivers to an EventCollector. The test thread posts, then blocks on a future that
 * the collector fulfils once the expected number of page events is in.
 */
#include "app/shell/injected_notices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "app/shell/notification_pump.h"
#include "core/testing/link_stop.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Hands every emitted event to the test.
class EventCollector : public NotificationTargets {
 public:
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(event), std::move(payload));
    // Equality makes the promise fire once: a later event takes the size past the expected count,
    // and a second set_value() would throw. The count must be set before the first event can
    // arrive.
    if (events.size() == expected) done.set_value();
  }
  void terminal_command(json, client::CoreClient) override {}
  void browser_command(json params, client::CoreClient) override {
    std::lock_guard lock(mutex);
    browser.push_back(std::move(params));
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, json>> events;
  std::vector<json> browser;
  std::size_t expected = 0;
  std::promise<void> done;
};

runtime::Awaitable<std::optional<std::expected<client::CoreClient, core::Error>>> link(
    runtime::Executor executor, std::filesystem::path data_dir,
    std::shared_ptr<EventCollector> targets, InjectedNotices& notices,
    tavolen::testing::LinkStop& stop) {
  core::service::BootSettings settings;
  settings.data_dir = std::move(data_dir);
  settings.agent_mailbox_root = settings.data_dir / "acp";
  // The pump function holds a shared reference to the collector and hands it on to each pump it
  // starts.
  core::link::NotificationPump pump = [targets](client::NotificationStream stream,
                                                client::CoreClient client) {
    return notification_pump(std::move(stream), std::move(client), targets);
  };
  auto starting = core::link::start_core_link(
      executor, nullptr, std::move(settings), stop.pump(executor, std::move(pump)),
      stop.around_serve(
          [&notices](core::link::ServeTask serve) { return notices.around(std::move(serve)); }));
  co_return co_await std::move(starting);
}

TEST(InjectedNoticesTest, NoticesCrossTheLinkAndThePumpToThePage) {
  tavolen::testing::TempDir temp;
  runtime::Runtime runtime(2);
  tavolen::testing::LinkStop stop;  // ends the link before the runtime goes
  InjectedNotices notices;
  auto targets = std::make_shared<EventCollector>();
  // Two of the three posts count: the "browser/command" goes to browser_command() and never
  // through emit().
  targets->expected = 2;
  auto linked = runtime.block_on(link(runtime.executor(), temp.path(), targets, notices, stop));
  ASSERT_TRUE(linked.has_value() && linked->has_value());
  notices.post({"browser/command", json{{"id", 1}, {"action", "navigate"}}});
  notices.post({"spaces/changed", json{{"slug", "work"}}});
  notices.post({"thread/titled", std::nullopt});
  ASSERT_EQ(targets->done.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(targets->mutex);
  EXPECT_EQ(targets->events[0].second.dump(),
            R"({"method":"spaces/changed","params":{"slug":"work"}})");
  EXPECT_EQ(targets->events[1].second.dump(), R"({"method":"thread/titled"})");
  // The command was posted first and the pump delivers in order, so it is already recorded when
  // the second event fulfils the promise.
  EXPECT_EQ(targets->browser, (std::vector<json>{{{"id", 1}, {"action", "navigate"}}}));
}

}  // namespace
}  // namespace tavolen::app
