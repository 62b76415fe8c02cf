#include "core/service/early_handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/duplex_pipe.h"
#include "runtime/runtime.h"
#include "transport/byte_stream.h"

namespace tavolen::core::service {
namespace {

using jsonrpc::JsonRpcMessage;
using jsonrpc::JsonRpcRequest;
using jsonrpc::RequestId;
using jsonrpc::Value;
using runtime::Awaitable;

constexpr std::chrono::milliseconds kLongWait{60000};

// A connection as a host holds it, and the client's end of the same pipe.
struct Ends {
  transport::Connection host;
  transport::Connection client;
};

Ends connected(const runtime::Executor& executor) {
  auto [client_end, host_end] = runtime::duplex_pipe(executor, 65536);
  auto [host_read, host_write] = std::move(host_end).split();
  auto [client_read, client_write] = std::move(client_end).split();
  return {transport::Connection(executor, transport::pipe_reader(std::move(host_read)),
                                transport::pipe_writer(std::move(host_write))),
          transport::Connection(executor, transport::pipe_reader(std::move(client_read)),
                                transport::pipe_writer(std::move(client_write)))};
}

server::SessionDeps identity() { return {{"tavolen-test", "9.9.9"}, {}}; }

JsonRpcMessage request(std::int64_t id, std::string method, std::optional<Value> params) {
  return JsonRpcRequest{RequestId(id), std::move(method), std::move(params), {}};
}

// What the early answer gave, and what each end reads next.
struct Outcome {
  bool answered = false;
  std::optional<std::string> client_read;  // encoded; none when nothing came
  std::optional<std::string> host_read;
};

// The client sends `sent` (and, when `hang_up`, closes its end); the host
// looks for an early handshake within `wait`. Then the host sends a marker,
// so that the client's next read shows whether a reply came before it.
Awaitable<Outcome> exchange(Ends ends, std::vector<JsonRpcMessage> sent, bool hang_up,
                            std::chrono::milliseconds wait) {
  for (auto& message : sent) {
    auto sending = ends.client.send(std::move(message));
    EXPECT_TRUE((co_await std::move(sending)).has_value());
  }
  std::optional<transport::Connection> client(std::move(ends.client));
  if (hang_up) client.reset();
  Outcome outcome;
  auto answering = answer_early_handshake(ends.host, identity(), wait);
  outcome.answered = co_await std::move(answering);
  if (client) {
    auto marking = ends.host.send(JsonRpcMessage(jsonrpc::JsonRpcNotification{"marker", {}}));
    EXPECT_TRUE((co_await std::move(marking)).has_value());
    auto reading = client->recv();
    if (auto read = co_await std::move(reading)) {
      outcome.client_read = jsonrpc::encode_message(*read);
    }
    client.reset();  // the host's next read then ends, if nothing is queued
  }
  auto taking = ends.host.recv();
  if (auto read = co_await std::move(taking)) outcome.host_read = jsonrpc::encode_message(*read);
  co_return outcome;
}

TEST(EarlyHandshake, AnswersTheHandshakeAsTheCoresTableDoes) {
  struct Case {
    const char* name;
    std::optional<Value> params;
    std::string reply;
  };
  const std::vector<Case> cases{
      {"no params", std::nullopt,
       R"({"id":1,"result":{"capabilities":{},"serverInfo":{"name":"tavolen-test","version":"9.9.9"}}})"},
      {"a client named", Value{{"clientInfo", {{"name", "c"}}}},
       R"({"id":1,"result":{"capabilities":{},"serverInfo":{"name":"tavolen-test","version":"9.9.9"}}})"},
      {"bad params", Value::parse(R"({"clientInfo":7})"),
       R"({"id":1,"error":{"code":-32602,"message":"invalid type: integer `7`, expected struct ClientInfo"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::Runtime runtime{2};
    const auto outcome = runtime.block_on(
        exchange(connected(runtime.executor()),
                 {request(1, "initialize", c.params), request(2, "thread/list", Value::object())},
                 false, kLongWait));
    EXPECT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.client_read, std::optional<std::string>(c.reply));
    // What came after the handshake is still the serve loop's.
    EXPECT_EQ(outcome.host_read,
              std::optional<std::string>(R"({"id":2,"method":"thread/list","params":{}})"));
  }
}

TEST(EarlyHandshake, LeavesEverythingElseToTheServeLoop) {
  struct Case {
    const char* name;
    std::vector<JsonRpcMessage> sent;
    bool hang_up;
    std::optional<std::string> host_read;
  };
  const std::vector<Case> cases{
      {"another request first",
       {request(1, "thread/list", Value::object()), request(2, "initialize", std::nullopt)},
       false,
       R"({"id":1,"method":"thread/list","params":{}})"},
      {"a notification named like the handshake",
       {JsonRpcMessage(jsonrpc::JsonRpcNotification{"initialize", std::nullopt})},
       false,
       R"({"method":"initialize"})"},
      {"nothing before the wait ends", {}, false, std::nullopt},
      {"the client gone without a word", {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::Runtime runtime{2};
    // A client that sent something is waited for as long as it takes; one
    // that sent nothing is not waited for at all.
    const auto wait = c.sent.empty() ? std::chrono::milliseconds(0) : kLongWait;
    const auto outcome =
        runtime.block_on(exchange(connected(runtime.executor()), c.sent, c.hang_up, wait));
    EXPECT_FALSE(outcome.answered);
    // Nothing was answered: the client's first read is the host's marker.
    if (!c.hang_up) {
      EXPECT_EQ(outcome.client_read, std::optional<std::string>(R"({"method":"marker"})"));
    }
    EXPECT_EQ(outcome.host_read, c.host_read);
  }
}

}  // namespace
}  // namespace tavolen::core::service
