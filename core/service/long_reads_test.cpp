// A message search or a page of history that takes long holds up no other
// request of the connection.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/service/build_service.h"
#include "core/service/serve_connection.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"
#include "transport/byte_stream.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::JsonRpcError;
using jsonrpc::JsonRpcMessage;
using jsonrpc::JsonRpcRequest;
using jsonrpc::JsonRpcResponse;
using jsonrpc::RequestId;
using jsonrpc::Value;
using runtime::Awaitable;

// The clock of the search budget, which stops the first search that starts
// reading until the test lets it go: the search then holds its connection
// to the database for as long as the test wants.
class SearchGate {
 public:
  storage::ReadBudget budget() {
    return {std::chrono::hours(1), [this] {
              hold();
              return std::chrono::steady_clock::now();
            }};
  }

  void wait_until_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    if (released_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

using Replies = std::map<std::int64_t, Value>;

// Sends the requests, then reads until each has its reply (the result, or
// the error object), passing over notifications.
Awaitable<Replies> exchange(transport::Connection& peer,
                            std::vector<std::pair<std::string, Value>> requests,
                            std::int64_t first_id) {
  std::set<std::int64_t> awaited;
  std::int64_t id = first_id;
  for (auto& [method, params] : requests) {
    awaited.insert(id);
    auto sending = peer.send(JsonRpcRequest{RequestId(id++), method, std::move(params), {}});
    auto sent = co_await std::move(sending);
    EXPECT_TRUE(sent);
  }
  Replies replies;
  while (replies.size() < awaited.size()) {
    auto receiving = peer.recv();
    auto message = co_await std::move(receiving);
    if (!message) break;
    if (const auto* response = std::get_if<JsonRpcResponse>(&*message)) {
      replies[response->id.integer()] = response->result;
    } else if (const auto* error = std::get_if<JsonRpcError>(&*message)) {
      replies[error->id.integer()] =
          Value{{"code", error->error.code}, {"message", error->error.message}};
    }
  }
  co_return replies;
}

class LongReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSettings settings;
    settings.data_dir = temp_.path();
    settings.agent_mailbox_root = settings.data_dir / "acp";
    settings.search_budget = gate_.budget();
    auto built = build_service(runtime_.executor(), nullptr, std::move(settings));
    ASSERT_TRUE(built.has_value()) << built.error().to_string();

    auto [peer_end, core_end] = runtime::duplex_pipe(runtime_.executor(), 65536);
    auto [core_read, core_write] = std::move(core_end).split();
    transport::Connection core(runtime_.executor(), transport::pipe_reader(std::move(core_read)),
                               transport::pipe_writer(std::move(core_write)));
    serve_task_ =
        runtime::spawn(runtime_.executor(), serve_connection(std::move(*built), std::move(core)));
    auto [peer_read, peer_write] = std::move(peer_end).split();
    peer_ = std::make_unique<transport::Connection>(runtime_.executor(),
                                                    transport::pipe_reader(std::move(peer_read)),
                                                    transport::pipe_writer(std::move(peer_write)));
  }

  void TearDown() override { gate_.release(); }

  Replies exchange_now(std::vector<std::pair<std::string, Value>> requests, std::int64_t first) {
    return runtime_.block_on(exchange(*peer_, std::move(requests), first));
  }

  tavolen::testing::TempDir temp_;
  SearchGate gate_;
  runtime::Runtime runtime_{2};
  runtime::Task<void> serve_task_;
  std::unique_ptr<transport::Connection> peer_;  // filled by SetUp
};

TEST_F(LongReadsTest, QuickRequestsAreAnsweredWhileASearchHoldsItsRead) {
  const auto started = exchange_now({{"thread/start", Value{{"title", "Harbour"}}}}, 1);
  const std::string thread = started.at(1).value("threadId", "");
  ASSERT_FALSE(thread.empty()) << started.at(1);
  exchange_now(
      {{"thread/append_notice", Value{{"threadId", thread}, {"text", "the harbour at dawn"}}}}, 2);

  auto searching = peer_->send(JsonRpcRequest{
      RequestId(std::int64_t{10}), "search/messages", Value{{"query", "harbour"}}, {}});
  EXPECT_TRUE(runtime_.block_on(std::move(searching)));
  gate_.wait_until_held();

  // Requests that read the database and one that does not, each answered
  // while the search is still held. Should one stay unanswered, the gate
  // opens after a minute so that the test ends (and fails) rather than
  // hanging.
  auto quick = boost::asio::co_spawn(runtime_.executor(),
                                     exchange(*peer_,
                                              {{"thread/list", Value::object()},
                                               {"stream/entries", Value::object()},
                                               {"auth/status", Value(nullptr)}},
                                              11),
                                     boost::asio::use_future);
  const bool answered = quick.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  gate_.release();
  ASSERT_TRUE(answered) << "a request waited for the held search";
  const Replies replies = quick.get();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies.at(11)["threads"].size(), 1u) << replies.at(11);
  EXPECT_EQ(replies.at(12)["entries"].size(), 1u) << replies.at(12);
  EXPECT_TRUE(replies.at(13).contains("providers")) << replies.at(13);

  // Let go, the search answers as usual.
  std::optional<JsonRpcMessage> reply;
  do {
    reply = runtime_.block_on(peer_->recv());
  } while (reply && !std::holds_alternative<JsonRpcResponse>(*reply) &&
           !std::holds_alternative<JsonRpcError>(*reply));
  if (!reply || !std::holds_alternative<JsonRpcResponse>(*reply)) FAIL() << "the search failed";
  const auto& results = std::get<JsonRpcResponse>(*reply).result["results"];
  ASSERT_EQ(results.size(), 1u) << std::get<JsonRpcResponse>(*reply).result;
  EXPECT_EQ(results[0]["threadId"], thread);
  EXPECT_EQ(results[0]["snippet"], "the harbour at dawn");
}

}  // namespace
}  // namespace tavolen::core::service
