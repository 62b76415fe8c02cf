/*
 * Runs the link end to end inside a real runtime: handshake answers, a request larger than the
 * pipe, a boot that fails and a serving side that ends early. Coroutine helpers drive the link and
 * hand their outcomes back through block_on, and the test bodies then check them. StoppableLink
 * must be started before its client is used and stopped afterwards, which also shows whether the
 * core service was released. The last test skips the core and calls join_client with a small serve
 * function of its own.
 */
#include "core/link/start_core_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "core/link/join_client.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"
#include "runtime/sleep.h"
#include "testing/file_in_the_way.h"
#include "testing/handshake_exchanges.h"
#include "testing/temp_dir.h"

namespace tavolen::core::link {
namespace {

using client::ClientError;
using client::CoreClient;
using client::NotificationStream;
using runtime::Awaitable;
using tavolen::testing::put_file_in_the_way;
using tavolen::testing::TempDir;
using Result = std::expected<nlohmann::json, ClientError>;

// Awaited operations are built in named locals throughout (the co_await
// rule of runtime/executor.h).

service::BootSettings settings_in(std::filesystem::path data_dir) {
  // The mailbox root is built from settings.data_dir, since the parameter has already been moved
  // from at that point.
  service::BootSettings settings;
  settings.data_dir = std::move(data_dir);
  settings.agent_mailbox_root = settings.data_dir / "acp";
  return settings;
}

// Holds the client by reference across the wait, so the caller must keep it alive until the answer
// arrives.
Awaitable<Result> request(CoreClient& client, std::string method, nlohmann::json params) {
  auto pending = client.request(std::move(method), std::move(params));
  co_return co_await std::move(pending);
}

// A started link whose notification pump the test can stop. Stopping it
// releases the client's notification stream, which ends the connection; the
// serve task then ends and releases the core service, whose share of the
// model client the test watches.
class StoppableLink {
 public:
  // Uses the member executor_, as the parameter is already moved from. The receiver sits behind a
  // shared_ptr so that the pump capturing it stays copyable, which std::function requires.
  explicit StoppableLink(runtime::Executor executor) : executor_(std::move(executor)) {
    auto [stop, stopped] = runtime::oneshot<bool>(executor_);
    stop_ = std::move(stop);
    stopped_ = std::make_shared<runtime::OneshotReceiver<bool>>(std::move(stopped));
  }

  Awaitable<bool> start(std::filesystem::path data_dir) {
    // The unnamed parameters still live in the coroutine's frame: the stream is held unread until
    // the stop signal arrives, then goes away with the frame.
    NotificationPump pump = [stopped = stopped_](NotificationStream /*stream*/,
                                                 CoreClient /*client*/) -> Awaitable<void> {
      auto waiting = stopped->recv();
      co_await std::move(waiting);
    };
    // A stand-alone share count for the core's model client; the int's value is not used.
    auto token = std::make_shared<int>(0);
    core_share_ = token;
    // The aliasing constructor makes a pointer that is null yet shares the token's count. Moving
    // the token in leaves the local empty, so once start_core_link has taken this pointer,
    // core_share_ expires when the last share on the core's side is gone.
    std::shared_ptr<model_client::ProviderClient> model_client(std::move(token), nullptr);
    auto starting = start_core_link(executor_, std::move(model_client),
                                    settings_in(std::move(data_dir)), std::move(pump));
    auto linked = co_await std::move(starting);
    if (!linked) {
      // A coroutine cannot use the ASSERT macros, which contain a plain return, so the failure is
      // recorded here and the caller is told by the result.
      ADD_FAILURE() << linked.error().to_string();
      co_return false;
    }
    client_ = std::make_unique<CoreClient>(std::move(*linked));
    co_return true;
  }

  // Valid only after start() gave true and before stop(); outside that span the pointer is null.
  CoreClient& client() { return *client_; }

  // Stops the pump and waits (a few seconds at most) until the core service
  // is released; true when it was.
  Awaitable<bool> stop() {
    // The test's own handle goes first; the one given to the pump goes with the pump's frame after
    // the signal.
    client_.reset();
    stop_.send(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polled, because the weak pointer gives no signal when it expires. The awaited pause suspends
    // this coroutine, so the tasks that are winding down can run in between.
    while (!core_share_.expired() && std::chrono::steady_clock::now() < deadline) {
      auto pause = runtime::sleep_for(std::chrono::milliseconds(1));
      co_await std::move(pause);
    }
    // Looked at afresh, so a release during the last pause still counts.
    co_return core_share_.expired();
  }

 private:
  runtime::Executor executor_;
  runtime::OneshotSender<bool> stop_;
  std::shared_ptr<runtime::OneshotReceiver<bool>> stopped_;
  // Weak, so that watching the core's share does not itself keep it alive.
  std::weak_ptr<int> core_share_;
  std::unique_ptr<CoreClient> client_;
};

// Starts the link and makes every request of the handshake exchanges at
// once, before the serve task has had a chance to run; then lets the link go.
Awaitable<std::vector<Result>> link_and_shake_hands(runtime::Executor executor,
                                                    std::filesystem::path data_dir) {
  StoppableLink link(executor);
  std::vector<Result> results;
  auto starting = link.start(std::move(data_dir));
  const bool started = co_await std::move(starting);
  if (!started) co_return results;
  // Each answer is awaited before the next request is made, so results[i] belongs to exchange i.
  for (const auto& exchange : tavolen::testing::handshake_exchanges()) {
    // The client always writes params; null stands for absent ones.
    auto params = exchange.params ? nlohmann::json::parse(*exchange.params) : nlohmann::json();
    auto answered = request(link.client(), exchange.method, std::move(params));
    results.push_back(co_await std::move(answered));
  }
  auto stopping = link.stop();
  const bool core_released = co_await std::move(stopping);
  EXPECT_TRUE(core_released) << "the core service outlived its connection";
  co_return results;
}

// Every exchange expects either an exact result text or an exact error, and both are compared in
// full.
TEST(StartCoreLinkTest, AnswersTheHandshakeRightAfterStarting) {
  TempDir temp;
  runtime::Runtime runtime(2);
  const auto results = runtime.block_on(link_and_shake_hands(runtime.executor(), temp.path()));
  const auto exchanges = tavolen::testing::handshake_exchanges();
  // Must stop the test here: a failed start gives an empty list, and the loop below would index
  // past its end.
  ASSERT_EQ(results.size(), exchanges.size());
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const auto& exchange = exchanges[i];
    const auto& result = results[i];
    SCOPED_TRACE(exchange.method + " " + exchange.params.value_or("(absent)"));
    if (exchange.result) {
      ASSERT_TRUE(result.has_value()) << result.error().to_string();
      EXPECT_EQ(result->dump(), *exchange.result);
    } else {
      // The error is checked as an object and as the text it prints, in the form "rpc error
      // <code>: <message>".
      ASSERT_FALSE(result.has_value());
      ASSERT_NE(result.error().rpc_error(), nullptr);
      EXPECT_EQ(*result.error().rpc_error(), exchange.error);
      EXPECT_EQ(result.error().to_string(),
                "rpc error " + std::to_string(exchange.error.code) + ": " + exchange.error.message);
    }
  }
}

Awaitable<Result> link_and_send_large_request(runtime::Executor executor,
                                              std::filesystem::path data_dir) {
  StoppableLink link(executor);
  auto starting = link.start(std::move(data_dir));
  const bool started = co_await std::move(starting);
  // start() has already recorded the failure; this error only gives the caller's ASSERT something
  // to print.
  if (!started) co_return std::unexpected(ClientError::server_disconnected());
  // About 100 KB of params: more than one direction of the pipe holds.
  nlohmann::json params = {{"clientInfo", {{"name", std::string(100000, 'n')}}},
                           {"protocolVersion", 1}};
  // The name alone is 100000 bytes against a buffer of 65536, so the whole request never fits at
  // once: it gets through only if the serving side reads while the client is still writing.
  auto answered = request(link.client(), "initialize", std::move(params));
  auto result = co_await std::move(answered);
  auto stopping = link.stop();
  const bool core_released = co_await std::move(stopping);
  EXPECT_TRUE(core_released);
  co_return result;
}

TEST(StartCoreLinkTest, CarriesARequestLargerThanThePipeBuffer) {
  TempDir temp;
  runtime::Runtime runtime(2);
  const auto result =
      runtime.block_on(link_and_send_large_request(runtime.executor(), temp.path()));
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(result->dump(), tavolen::testing::kVersionedAnswer);
}

// The shell's state as the pump holds it: the test sees whether the pump
// ever ran and whether the state was released.
struct ShellState {
  // Atomic because a pump that did run would set it from a runtime task, while the test reads it
  // from its own thread.
  std::atomic<bool> pump_ran{false};
};

// Whether the link started (the client itself is dropped at once).
Awaitable<std::expected<void, Error>> start_with_state(runtime::Executor executor,
                                                       std::filesystem::path data_dir,
                                                       std::shared_ptr<ShellState> state) {
  // Not a coroutine itself: the flag is set as soon as the pump is called, even if the awaitable
  // it returns were never awaited. The captured state lives as long as the closure does, which is
  // what the test watches.
  NotificationPump pump = [state = std::move(state)](NotificationStream stream,
                                                     CoreClient client) -> Awaitable<void> {
    state->pump_ran = true;
    auto draining = drain_notifications(std::move(stream), std::move(client));
    return draining;
  };
  auto starting =
      start_core_link(executor, nullptr, settings_in(std::move(data_dir)), std::move(pump));
  auto linked = co_await std::move(starting);
  if (!linked) co_return std::unexpected(std::move(linked).error());
  co_return std::expected<void, Error>{};
}

// A plain file stands where the data directory should be, so the boot cannot succeed.
TEST(StartCoreLinkTest, BootFailureReturnsTheErrorAndStartsNothing) {
  TempDir temp;
  const auto not_a_directory = temp.path() / "plain-file";
  const std::error_code expected = put_file_in_the_way(not_a_directory);
  // Guards the comparison below: without a real error code there would be no failure text to
  // expect.
  ASSERT_TRUE(expected);

  runtime::Runtime runtime(2);
  auto state = std::make_shared<ShellState>();
  std::weak_ptr<ShellState> watched = state;
  // Passes a copy of `state`, so the test keeps its own share and can still read the flag
  // afterwards.
  const auto linked =
      runtime.block_on(start_with_state(runtime.executor(), not_a_directory, state));
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().to_string(), IoError::from(expected).message);
  // The pump never ran, and the link kept no share of the shell's state.
  EXPECT_FALSE(state->pump_ran);
  // With the test's share gone, the weak pointer stays alive only if something in the link still
  // holds the state.
  state.reset();
  EXPECT_TRUE(watched.expired());
}

// A serving side that takes one message and then ends without answering.
Awaitable<void> serve_one_message_then_end(transport::Connection connection) {
  // The connection belongs to this coroutine's frame, so it goes away right after the first
  // message and leaves that request unanswered.
  auto receiving = connection.recv();
  auto ignored = co_await std::move(receiving);
}

// A default Result holds a null JSON value and so counts as a success; a step that did not fill
// its field would fail the checks for an error.
struct EndedServe {
  Result waiting;
  Result later;
  bool pump_saw_the_end = false;
};

Awaitable<EndedServe> request_across_the_end_of_serving(runtime::Executor executor) {
  auto [pump_done, pump_finished] = runtime::oneshot<bool>(executor);
  // Shared so that the pump's closure can be copied into a std::function.
  auto shared_done = std::make_shared<runtime::OneshotSender<bool>>(std::move(pump_done));
  NotificationPump pump = [shared_done](NotificationStream stream,
                                        CoreClient client) -> Awaitable<void> {
    auto draining = drain_notifications(std::move(stream), std::move(client));
    co_await std::move(draining);
    // Reached only when the drain loop has seen the stream end.
    shared_done->send(true);
  };
  auto client = join_client(executor, serve_one_message_then_end, std::move(pump));

  EndedServe outcome;
  auto first = request(client, "initialize", nlohmann::json());
  outcome.waiting = co_await std::move(first);
  // Made after the first request has already failed, so it meets a connection that is known to be
  // over.
  auto second = request(client, "initialize", nlohmann::json());
  outcome.later = co_await std::move(second);
  auto finished = pump_finished.recv();
  // A missing value counts as the pump not having seen the end.
  outcome.pump_saw_the_end = (co_await std::move(finished)).value_or(false);
  co_return outcome;
}

// The two requests fail differently: the one in flight gets an rpc error with code -32603, while
// the later one has the kind ServerDisconnected and prints without the rpc prefix.
TEST(StartCoreLinkTest, RequestsFailOnceTheServingSideEnds) {
  runtime::Runtime runtime(2);
  const auto outcome = runtime.block_on(request_across_the_end_of_serving(runtime.executor()));

  ASSERT_FALSE(outcome.waiting.has_value());
  ASSERT_NE(outcome.waiting.error().rpc_error(), nullptr);
  EXPECT_EQ(*outcome.waiting.error().rpc_error(),
            jsonrpc::JsonRpcErrorObject::make(-32603, "server disconnected"));
  EXPECT_EQ(outcome.waiting.error().to_string(), "rpc error -32603: server disconnected");

  ASSERT_FALSE(outcome.later.has_value());
  EXPECT_EQ(outcome.later.error().kind(), ClientError::Kind::ServerDisconnected);
  EXPECT_EQ(outcome.later.error().to_string(), "server disconnected");
  EXPECT_TRUE(outcome.pump_saw_the_end);
}

}  // namespace
}  // namespace tavolen::core::link
