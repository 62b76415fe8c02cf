#include "core/service/serve_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

#include "core/testing/service_boot.h"
#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"
#include "transport/byte_stream.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::JsonRpcError;
using jsonrpc::JsonRpcMessage;
using jsonrpc::JsonRpcNotification;
using jsonrpc::JsonRpcRequest;
using jsonrpc::JsonRpcResponse;
using jsonrpc::RequestId;
using jsonrpc::Value;
using runtime::Awaitable;
using tavolen::testing::TempDir;

// A served core on one end of a pipe and a bare connection on the other, so
// the test sees exactly the messages the serve loop writes.
class ServeConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = tavolen::testing::boot_service_without_provider(runtime_.executor(), temp_.path());
    ASSERT_TRUE(built.has_value()) << built.error().to_string();
    core_ = std::move(*built);
  }

  transport::Connection connect() {
    auto [peer_end, core_end] = runtime::duplex_pipe(runtime_.executor(), 65536);
    auto [core_read, core_write] = std::move(core_end).split();
    transport::Connection core(runtime_.executor(), transport::pipe_reader(std::move(core_read)),
                               transport::pipe_writer(std::move(core_write)));
    serve_task_ =
        runtime::spawn(runtime_.executor(), serve_connection(std::move(core_), std::move(core)));
    auto [peer_read, peer_write] = std::move(peer_end).split();
    return transport::Connection(runtime_.executor(), transport::pipe_reader(std::move(peer_read)),
                                 transport::pipe_writer(std::move(peer_write)));
  }

  TempDir temp_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<Core> core_;
  runtime::Task<void> serve_task_;
};

// The replies to the requests of exchange_with_stray_messages, in order.
std::vector<JsonRpcMessage> expected_replies() {
  return {
      JsonRpcResponse{
          RequestId(std::int64_t{1}),
          Value::parse(
              R"({"capabilities":{},"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})")},
      JsonRpcError{RequestId(std::string("s")),
                   jsonrpc::JsonRpcErrorObject::make(-32601, "Method not found: no/such")},
      JsonRpcError{RequestId(std::int64_t{3}),
                   jsonrpc::JsonRpcErrorObject::invalid_params(
                       "invalid type: integer `7`, expected struct ClientInfo")},
  };
}

// What the peer sends: a notification and stray replies from the client
// stand between the requests and must not be answered.
std::vector<JsonRpcMessage> requests_with_stray_messages() {
  return {
      JsonRpcRequest{RequestId(std::int64_t{1}), "initialize", std::nullopt, {}},
      JsonRpcNotification{"initialize", std::nullopt},
      JsonRpcResponse{RequestId(std::int64_t{7}), Value(true)},
      JsonRpcError{RequestId(std::int64_t{8}), jsonrpc::JsonRpcErrorObject::make(-1, "x")},
      JsonRpcRequest{RequestId(std::string("s")), "no/such", Value::object(), {}},
      JsonRpcRequest{
          RequestId(std::int64_t{3}), "initialize", Value::parse(R"({"clientInfo":7})"), {}},
  };
}

// Sends each message. Awaited operations are built in named locals (the
// co_await rule of runtime/executor.h).
Awaitable<bool> send_all(transport::Connection& peer, std::vector<JsonRpcMessage> messages) {
  for (auto& message : messages) {
    auto sending = peer.send(std::move(message));
    auto sent = co_await std::move(sending);
    if (!sent) co_return false;
  }
  co_return true;
}

Awaitable<void> exchange_with_stray_messages(transport::Connection peer) {
  auto sending = send_all(peer, requests_with_stray_messages());
  const bool sent = co_await std::move(sending);
  EXPECT_TRUE(sent);

  const auto expected = expected_replies();
  for (const auto& want : expected) {
    auto receiving = peer.recv();
    auto got = co_await std::move(receiving);
    if (!got) {
      ADD_FAILURE() << "connection ended early";
      co_return;
    }
    EXPECT_EQ(jsonrpc::encode_message(*got), jsonrpc::encode_message(want));
  }
}

TEST_F(ServeConnectionTest, AnswersEachRequestOnceAndNothingElse) {
  runtime_.block_on(exchange_with_stray_messages(connect()));
}

Awaitable<void> one_request_then_hang_up(transport::Connection peer) {
  std::vector<JsonRpcMessage> request{
      JsonRpcRequest{RequestId(std::int64_t{1}), "initialize", std::nullopt, {}}};
  auto sending = send_all(peer, std::move(request));
  const bool sent = co_await std::move(sending);
  EXPECT_TRUE(sent);
  auto receiving = peer.recv();
  auto reply = co_await std::move(receiving);
  EXPECT_TRUE(reply.has_value());
}

TEST_F(ServeConnectionTest, EndsWhenThePeerGoesAway) {
  runtime_.block_on(one_request_then_hang_up(connect()));
  // The peer's connection is gone; the serve task finishes on its own (not
  // aborted) once its connection reads the end of the stream.
  EXPECT_TRUE(runtime_.block_on(serve_task_.join()));
}

Awaitable<void> request_then_hear(transport::Connection peer,
                                  std::shared_ptr<turn_machinery::TurnMachinery> service) {
  std::vector<JsonRpcMessage> request{
      JsonRpcRequest{RequestId(std::int64_t{1}), "config/get", Value{{"key", "theme"}}, {}}};
  auto sending = send_all(peer, std::move(request));
  const bool sent = co_await std::move(sending);
  EXPECT_TRUE(sent);
  // The reply proves the loop runs, so its forwarders have subscribed.
  auto receiving = peer.recv();
  auto reply = co_await std::move(receiving);
  if (!reply) {
    ADD_FAILURE() << "no reply";
    co_return;
  }
  EXPECT_EQ(jsonrpc::encode_message(*reply), R"({"id":1,"result":{"key":"theme","value":null}})");
  service->publish(JsonRpcNotification{"stream/entry", Value{{"entry", Value::object()}}});
  auto hearing = peer.recv();
  auto heard = co_await std::move(hearing);
  if (!heard) {
    ADD_FAILURE() << "no notification";
    co_return;
  }
  EXPECT_EQ(jsonrpc::encode_message(*heard), R"({"method":"stream/entry","params":{"entry":{}}})");
}

TEST_F(ServeConnectionTest, ForwardsTheServicesOwnNotifications) {
  auto service = core_->service;
  runtime_.block_on(request_then_hear(connect(), std::move(service)));
}

// One change inside a component and the notification every connection must
// get for it. A change may leave a task waiting until the test ends.
struct ForwardedChange {
  const char* what;
  std::function<void(Core&, const runtime::Executor&, std::vector<runtime::Task<void>>&)>
      make_change;
  const char* notification;
};

Awaitable<void> ask_the_user(std::shared_ptr<mcp::ElicitationGate> gate) {
  auto asking = gate->request(
      {"Open the page", mcp::elicitation_mode::Url{"https://example.test/a", "e1"}, "files"});
  co_await std::move(asking);
}

std::vector<ForwardedChange> forwarded_changes() {
  return {
      {"a queued approval",
       [](Core& core, const runtime::Executor&, auto&) {
         ASSERT_TRUE(core.components.approvals->submit_tool_call(Value{{"tool", "fs_write"}}, 5));
       },
       R"({"method":"approvals/added","params":{"id":1}})"},
      {"an ownership change",
       [](Core& core, const runtime::Executor&, auto&) {
         core.components.resources->with([](resources::ResourceRegistry& registry) {
           registry.record(resources::ResourceId::for_terminal(4),
                           resources::ResourceKind::Terminal, protocol::AgentId("agent:root"));
         });
       },
       R"({"method":"resource/ownership","params":{"resources":[{"group":"agent:root/terminal",)"
       R"("owner":"agent:root","resourceId":"terminal/4"}]}})"},
      {"an MCP server asking the user",
       [](Core& core, const runtime::Executor& executor, auto& waiting) {
         waiting.push_back(
             runtime::spawn(executor, ask_the_user(core.components.mcp->elicitation())));
       },
       R"({"method":"mcpElicitation/requested","params":{"id":"e1","message":"Open the page",)"
       R"("schema":{"url":"https://example.test/a"},"server":"files"}})"},
      {"a new layout version",
       [](Core& core, const runtime::Executor&, auto&) {
         ASSERT_TRUE(core.components.dashboard.ui_layout->apply_patch(Value::array(), "", 1));
       },
       R"({"method":"ui_layout/changed","params":{"version":2}})"},
      {"a widget data point",
       [](Core& core, const runtime::Executor&, auto&) {
         ASSERT_TRUE(core.components.dashboard.widget_data->write("visitors", 12, 1));
       },
       R"({"method":"widget_data/changed","params":{"name":"visitors"}})"},
      {"a code-mode run",
       [](Core& core, const runtime::Executor&, auto&) {
         core.components.dashboard.code_mode->exec("chart", "api.paint({ops: []})");
       },
       R"({"method":"code_mode/changed","params":{"cellId":"chart"}})"},
      {"the service's own notification",
       [](Core& core, const runtime::Executor&, auto&) {
         core.service->publish(JsonRpcNotification{"thread/titled", Value{{"title", "T"}}});
       },
       R"({"method":"thread/titled","params":{"title":"T"}})"},
  };
}

Awaitable<void> change_then_hear(transport::Connection peer, std::shared_ptr<Core> core) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  std::vector<JsonRpcMessage> request{
      JsonRpcRequest{RequestId(std::int64_t{1}), "config/get", Value{{"key", "theme"}}, {}}};
  auto sending = send_all(peer, std::move(request));
  const bool sent = co_await std::move(sending);
  EXPECT_TRUE(sent);
  // The reply proves the loop runs, so its forwarders have subscribed.
  auto replying = peer.recv();
  auto reply = co_await std::move(replying);
  EXPECT_TRUE(reply.has_value());
  std::vector<runtime::Task<void>> waiting;
  for (const auto& change : forwarded_changes()) {
    change.make_change(*core, executor, waiting);
    auto hearing = peer.recv();
    auto heard = co_await std::move(hearing);
    if (!heard) {
      ADD_FAILURE() << "nothing heard of " << change.what;
      co_return;
    }
    EXPECT_EQ(jsonrpc::encode_message(*heard), change.notification) << change.what;
  }
}

TEST_F(ServeConnectionTest, ForwardsEachComponentsChangesAsTheirNotifications) {
  runtime_.block_on(change_then_hear(connect(), core_));
}

}  // namespace
}  // namespace tavolen::core::service
