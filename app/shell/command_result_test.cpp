#include "app/shell/command_result.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "app/shell/unavailable_panes.h"
#include "core/link/join_client.h"
#include "runtime/runtime.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(CommandResultTest, TheAnswerObjectCarriesNullForWhatIsNotGiven) {
  EXPECT_EQ(command_result_object(7, true, json{{"url", "x"}}, std::nullopt).dump(),
            R"({"data":{"url":"x"},"error":null,"id":7,"ok":true})");
  EXPECT_EQ(command_result_object(8, false, nullptr, "no tab").dump(),
            R"({"data":null,"error":"no tab","id":8,"ok":false})");
}

// A core that records the params of every request it gets and answers each
// with null; after the expected number it hangs up, which ends the link (the
// client's reader, then the notification pump) before the runtime goes, so
// no task is left parked on the pipe.
struct RecordingCore {
  std::mutex mutex;
  std::vector<std::pair<std::string, json>> requests;
  std::promise<void> enough;
  std::size_t expected = 0;

  runtime::Awaitable<void> serve(transport::Connection connection) {
    for (;;) {
      auto next = connection.recv();
      auto message = co_await std::move(next);
      if (!message) break;
      auto* request = std::get_if<jsonrpc::JsonRpcRequest>(&*message);
      if (!request) continue;
      bool last = false;
      {
        std::lock_guard lock(mutex);
        requests.emplace_back(request->method, request->params.value_or(json()));
        last = requests.size() == expected;
      }
      auto replying = connection.send(jsonrpc::JsonRpcResponse{request->id, nullptr});
      auto ignored = co_await std::move(replying);
      if (last) {
        enough.set_value();
        break;
      }
    }
  }
};

TEST(CommandResultTest, PaneCommandsAreAnsweredAsUnavailableAndThoseWithoutIdDropped) {
  runtime::Runtime runtime(2);
  auto core = std::make_shared<RecordingCore>();
  core->expected = 2;
  auto client = core::link::join_client(
      runtime.executor(),
      [core](transport::Connection connection) { return core->serve(std::move(connection)); },
      core::link::drain_notifications);
  const auto executor = runtime.executor();
  // Without a usable id nothing is sent; the later answers prove the order.
  answer_pane_unavailable(executor, json{{"action", "navigate"}}, client, kBrowserUnavailable);
  answer_pane_unavailable(executor, json{{"id", -4}}, client, kBrowserUnavailable);
  answer_pane_unavailable(executor, json{{"id", "5"}}, client, kBrowserUnavailable);
  answer_pane_unavailable(executor, json(), client, kBrowserUnavailable);
  answer_pane_unavailable(executor, json{{"id", 9}, {"action", "navigate"}}, client,
                          kBrowserUnavailable);
  answer_pane_unavailable(executor, json{{"id", 10}, {"action", "terminal_open"}}, client,
                          kBrowserUnavailable);
  ASSERT_EQ(core->enough.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(core->mutex);
  ASSERT_EQ(core->requests.size(), 2u);
  std::sort(core->requests.begin(), core->requests.end(),
            [](const auto& a, const auto& b) { return a.second["id"] < b.second["id"]; });
  EXPECT_EQ(core->requests[0].first, "browser/commandResult");
  EXPECT_EQ(core->requests[0].second,
            command_result_object(9, false, nullptr, std::string(kBrowserUnavailable)));
  EXPECT_EQ(core->requests[1].second,
            command_result_object(10, false, nullptr, std::string(kBrowserUnavailable)));
}

}  // namespace
}  // namespace tavolen::app
