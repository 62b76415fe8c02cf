#include <gtest/gtest.h>

#include <variant>

#include "core/service/build_service.h"
#include "core/service/serve_connection.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"
#include "transport/byte_stream.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using jsonrpc::JsonRpcResponse;
using jsonrpc::RequestId;
using nlohmann::json;
using runtime::Awaitable;

// What a served connection sees of a pane command: the notification it got,
// the reply to its "browser/commandResult", and what the core's call
// returned.
struct PaneLoop {
  std::optional<jsonrpc::JsonRpcMessage> notification;
  std::optional<jsonrpc::JsonRpcMessage> reply;
  panes::PaneAnswer answer;
};

Awaitable<PaneLoop> run_pane_loop(runtime::Executor executor,
                                  std::shared_ptr<panes::PaneBridge> bridge,
                                  transport::Connection& peer) {
  // The serve loop subscribes before it reads anything: once a first request
  // is answered, the connection is there to receive pane commands.
  auto greeting =
      peer.send(JsonRpcRequest{RequestId(std::int64_t{1}), "initialize", std::nullopt, {}});
  auto greeted = co_await std::move(greeting);
  auto greeting_reply = peer.recv();
  auto first_reply = co_await std::move(greeting_reply);
  auto calling = [](std::shared_ptr<panes::PaneBridge> bridge) -> Awaitable<panes::PaneAnswer> {
    auto call = bridge->call("terminal_open", json{{"cwd", "/w"}}, std::nullopt);
    co_return co_await std::move(call);
  };
  PaneLoop loop;
  auto call = runtime::spawn(executor, calling(bridge));
  auto receiving = peer.recv();
  loop.notification = co_await std::move(receiving);
  const auto* notification =
      loop.notification ? std::get_if<JsonRpcNotification>(&*loop.notification) : nullptr;
  if (!notification || !notification->params) co_return loop;
  const auto id = (*notification->params)["id"];
  auto sending = peer.send(
      JsonRpcRequest{RequestId(std::int64_t{41}),
                     "browser/commandResult",
                     json{{"id", id}, {"ok", true}, {"data", {{"id", 7}}}, {"error", nullptr}},
                     {}});
  auto sent = co_await std::move(sending);
  auto replied = peer.recv();
  loop.reply = co_await std::move(replied);
  auto joined = call.join();
  auto answer = co_await std::move(joined);
  if (answer) loop.answer = std::move(*answer);  // else the test finds no answer
  co_return loop;
}

TEST(PaneCommandsTest, ACallReachesThePeerAndItsAnswerComesBack) {
  tavolen::testing::TempDir temp;
  runtime::Runtime runtime(2);
  BootSettings settings;
  settings.data_dir = temp.path();
  settings.agent_mailbox_root = settings.data_dir / "acp";
  auto built = build_service(runtime.executor(), nullptr, std::move(settings));
  ASSERT_TRUE(built.has_value()) << built.error().to_string();
  const auto& served = *built;

  auto [peer_end, core_end] = runtime::duplex_pipe(runtime.executor(), 65536);
  auto [core_read, core_write] = std::move(core_end).split();
  transport::Connection core(runtime.executor(), transport::pipe_reader(std::move(core_read)),
                             transport::pipe_writer(std::move(core_write)));
  auto serving = runtime::spawn(runtime.executor(), serve_connection(served, std::move(core)));
  auto [peer_read, peer_write] = std::move(peer_end).split();
  transport::Connection peer(runtime.executor(), transport::pipe_reader(std::move(peer_read)),
                             transport::pipe_writer(std::move(peer_write)));

  const auto loop =
      runtime.block_on(run_pane_loop(runtime.executor(), served->components.panes, peer));
  if (!loop.notification) FAIL() << "no command reached the peer";
  const auto& notification = std::get<JsonRpcNotification>(*loop.notification);
  EXPECT_EQ(notification.method, "browser/command");
  EXPECT_EQ(notification.params.value_or(json()).dump(),
            R"({"action":"terminal_open","args":{"cwd":"/w"},"id":1})");
  EXPECT_EQ(loop.reply, std::optional<jsonrpc::JsonRpcMessage>(
                            JsonRpcResponse{RequestId(std::int64_t{41}), json()}));
  EXPECT_EQ(loop.answer, panes::PaneAnswer(json{{"id", 7}}));
}

}  // namespace
}  // namespace tavolen::core::service
