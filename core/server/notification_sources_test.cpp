/*
 * Starts sources against in-memory channels and checks the order they start in, what their
 * forwarders deliver and when they end. A test publishes on a broadcast channel, the forwarders
 * turn each item into a message on a connection's channel, and block_on receives or joins from the
 * test's side. The end is tried from both directions: the component's channel going away, and the
 * peer's.
 */
#include "core/server/notification_sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "runtime/mpsc.h"
#include "runtime/runtime.h"

namespace tavolen::core::server {
namespace {

using jsonrpc::JsonRpcMessage;
using jsonrpc::JsonRpcNotification;
using runtime::Awaitable;

JsonRpcNotification counted(std::int64_t count) {
  return {"counter/changed", jsonrpc::Value{{"count", count}}};
}

// What one connection's forwarders sent: the encoded messages, as many as
// asked for.
Awaitable<std::vector<std::string>> receive(runtime::Receiver<JsonRpcMessage>& sent,
                                            std::size_t count) {
  std::vector<std::string> messages;
  while (messages.size() < count) {
    auto receiving = sent.recv();
    auto message = co_await std::move(receiving);
    // A closed channel ends the loop early, so the caller compares a shorter list instead of
    // waiting for messages that cannot come.
    if (!message) break;
    messages.push_back(jsonrpc::encode_message(*message));
  }
  co_return messages;
}

Awaitable<bool> join_all(std::vector<runtime::Task<void>>& forwarders) {
  bool all = true;
  for (auto& forwarder : forwarders) {
    auto joining = forwarder.join();
    // The co_await stands to the left of && so that each forwarder is joined even after one gave
    // false; with `all` first, the short circuit would skip the rest.
    all = co_await std::move(joining) && all;
  }
  co_return all;
}

class NotificationSourcesTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime_{2};
};

TEST_F(NotificationSourcesTest, StartsOneForwarderASourceInTheOrderTheyWereAdded) {
  std::vector<int> started;
  NotificationSources sources;
  for (int index : {0, 1, 2}) {
    // The lambda is not a coroutine itself: push_back runs while start calls the source, and only
    // the empty inner coroutine becomes the task. So `started` is complete, and touched by no
    // other thread, once start returns.
    sources.add([&started, index](const transport::ConnectionSender&) -> Awaitable<void> {
      started.push_back(index);
      return []() -> Awaitable<void> { co_return; }();
    });
  }
  auto [out, sent] = runtime::channel<JsonRpcMessage>(runtime_.executor(), 8);
  auto forwarders = sources.start(runtime_.executor(), transport::ConnectionSender(out));
  EXPECT_EQ(sources.size(), 3u);
  EXPECT_EQ(forwarders.size(), 3u);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(runtime_.block_on(join_all(forwarders)));
}

TEST_F(NotificationSourcesTest, EveryConnectionHearsWhatIsPublishedOnceItsForwardersStarted) {
  auto [changes, unused] = runtime::broadcast<std::int64_t>(runtime_.executor(), 16);
  NotificationSources sources;
  // `changes` is captured by reference, so the source holds no sender of its own. A copy in here
  // would keep the channel open after the reset below, and the forwarders would not end.
  sources.add_channel([&changes] { return changes.subscribe(); }, counted);
  // Published before any connection: no one hears it.
  changes.send(0);

  auto [first_out, first_sent] = runtime::channel<JsonRpcMessage>(runtime_.executor(), 8);
  auto [second_out, second_sent] = runtime::channel<JsonRpcMessage>(runtime_.executor(), 8);
  auto first = sources.start(runtime_.executor(), transport::ConnectionSender(first_out));
  auto second = sources.start(runtime_.executor(), transport::ConnectionSender(second_out));
  // Sent at once: each forwarder subscribed before start returned.
  changes.send(1);
  changes.send(2);
  const std::vector<std::string> heard{R"({"method":"counter/changed","params":{"count":1}})",
                                       R"({"method":"counter/changed","params":{"count":2}})"};
  EXPECT_EQ(runtime_.block_on(receive(first_sent, 2)), heard);
  EXPECT_EQ(runtime_.block_on(receive(second_sent, 2)), heard);

  // Once the component's channel is gone, its forwarders end of themselves.
  changes = {};
  unused = {};
  EXPECT_TRUE(runtime_.block_on(join_all(first)));
  EXPECT_TRUE(runtime_.block_on(join_all(second)));
}

TEST_F(NotificationSourcesTest, AForwarderEndsOnceItsPeerIsGone) {
  auto [changes, unused] = runtime::broadcast<std::int64_t>(runtime_.executor(), 16);
  NotificationSources sources;
  sources.add_channel([&changes] { return changes.subscribe(); }, counted);
  // Declared outside the block so that the tasks outlive the connection's channel; dropping them
  // would stop the forwarders before they could end by themselves.
  std::vector<runtime::Task<void>> forwarders;
  {
    auto [out, sent] = runtime::channel<JsonRpcMessage>(runtime_.executor(), 8);
    forwarders = sources.start(runtime_.executor(), transport::ConnectionSender(out));
  }
  // A forwarder waits for items, not for the peer, so it takes one more item for its send to fail
  // and end it.
  changes.send(1);
  EXPECT_TRUE(runtime_.block_on(join_all(forwarders)));
}

}  // namespace
}  // namespace tavolen::core::server
