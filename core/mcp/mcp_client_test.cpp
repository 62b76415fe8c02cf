/*
 * Drives the MCP client against real child processes, mostly a fake server whose mode argument
 * selects how it behaves or misbehaves. The fixture starts clients through the full handshake and
 * blocks the test thread on each coroutine, so the tests read as plain sequential code. They cover
 * start failures, broken connections, time-outs, matching of concurrent responses, requests from
 * the server, and the end of the child when the handles drop.
 */
#include "core/mcp/mcp_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <thread>

#include "runtime/runtime.h"
#include "testing/captured_log.h"
#include "testing/mcp_servers.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

ChildCommand command_of(const testing::McpServerLaunch& launch) {
  return {launch.program, launch.args, {}};
}

// Signal 0 delivers nothing and only checks that the pid exists. A child that has exited but is
// not yet reaped still counts as existing, so true means that it was reaped too. Any other errno,
// such as EPERM, does not count as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Polls (the child is reaped on a thread of its own) until `pid` is gone.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class McpClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing server program is
  // reported by itself and not as a row of failed connections.
  void SetUp() override { ASSERT_EQ(testing::missing_mcp_servers(), ""); }

  // Hands back the error of a failed start or handshake, for tests that expect one; `connected` is
  // for tests that need a working client.
  std::expected<std::shared_ptr<McpClient>, base::Error> connect(
      const testing::McpServerLaunch& launch, McpClientOptions options = {}) {
    return runtime_.block_on(
        connect_mcp_client("fake", command_of(launch), McpClientHandler(gate_), options));
  }

  std::shared_ptr<McpClient> connected(const std::string& mode, McpClientOptions options = {}) {
    auto client = connect(testing::fake_mcp_server(mode), options);
    // The streamed message is evaluated only when the expectation fails, so `error()` is not
    // touched on a client that connected.
    EXPECT_TRUE(client.has_value()) << client.error().to_string();
    // A failed connection gives null, and EXPECT does not stop the test, so callers assert the
    // handle before using it.
    return client.value_or(nullptr);
  }

  McpResult call(McpClient& client, std::string tool, std::optional<json> args = std::nullopt,
                 std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
    return runtime_.block_on(client.call_tool(std::move(tool), std::move(args), timeout));
  }

  std::expected<std::vector<McpTool>, base::Error> list(
      McpClient& client, std::chrono::steady_clock::duration timeout = 10s) {
    return runtime_.block_on(client.list_tools(timeout));
  }

  runtime::Runtime runtime_{2};
  std::shared_ptr<ElicitationGate> gate_ = std::make_shared<ElicitationGate>();
};

// An error becomes text as well, so a failed call shows its reason in the comparison instead of
// dereferencing an empty result. A successful result must hold a text item first in its content.
std::string first_text(const McpResult& result) {
  if (!result) return "error: " + result.error().to_string();
  return (*result)["content"][0]["text"].get<std::string>();
}

TEST_F(McpClientTest, HandshakeThenListsToolsWithTheirMetadata) {
  auto client = connected("normal");
  ASSERT_TRUE(client);
  auto tools = list(*client);
  ASSERT_TRUE(tools.has_value()) << tools.error().to_string();
  // The tools are checked by position below, so this must stop the test before an index runs past
  // the end. The fake server may offer more than three.
  ASSERT_GE(tools->size(), 3u);
  EXPECT_EQ((*tools)[0].name, "plain");
  EXPECT_EQ((*tools)[0].description, "no metadata");
  EXPECT_EQ((*tools)[0].input_schema, json({{"type", "object"}}));
  EXPECT_TRUE((*tools)[0].meta.is_null());
  EXPECT_EQ((*tools)[1].name, "app-only");
  EXPECT_FALSE((*tools)[1].description.has_value());
  EXPECT_EQ((*tools)[1].meta, json::parse(R"({"ui": {"visibility": ["app"]}})"));
}

TEST_F(McpClientTest, StartAndHandshakeFailuresSayWhy) {
  using Kind = base::Error::Kind;
  struct Case {
    testing::McpServerLaunch launch;
    std::string expected;
    Kind kind;
  };
  // The cases fail at different stages. A missing program and a directory cannot be executed,
  // which gives the system's text and kind Io. The last child starts but answers "initialize" with
  // an error, which adds the "initialize failed: " prefix and gives kind Rpc.
  const std::vector<Case> cases = {
      {{"/nonexistent/mcp-server", {}}, "No such file or directory", Kind::Io},
      {{"/tmp", {}}, "Permission denied", Kind::Io},
      {testing::fake_mcp_server("init-error"), "initialize failed: MCP error -32603: not today",
       Kind::Rpc},
  };
  for (const auto& c : cases) {
    auto client = connect(c.launch);
    ASSERT_FALSE(client.has_value()) << c.launch.program;
    EXPECT_EQ(client.error().to_string(), c.expected);
    EXPECT_EQ(client.error().kind(), c.kind) << c.expected;
  }
}

TEST_F(McpClientTest, AServerThatExitsAtOnceFailsTheHandshake) {
  auto client = connect(testing::fake_mcp_server("exit-at-once"));
  ASSERT_FALSE(client.has_value());
  // Whether the write or the read notices first is the scheduler's choice.
  EXPECT_TRUE(
      client.error().to_string() ==
          "initialize failed: connection closed: the server closed its output" ||
      client.error().to_string().starts_with("initialize failed: connection closed: write failed"))
      << client.error().to_string();
}

TEST_F(McpClientTest, GarbageHugeLinesAndEarlyExitEndOnlyThatConnection) {
  struct Case {
    std::string mode;
    std::vector<std::string> extra;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"garbage", {}, "the server sent a line that is not a JSON-RPC message"},
      {"huge-line", {"2097152"}, "line longer than 1048576 bytes from the server"},
      // Below the bound the same line is read whole and refused as garbage.
      {"huge-line", {"524288"}, "the server sent a line that is not a JSON-RPC message"},
      {"exit-on-list", {}, "the server closed its output"},
  };
  McpClientOptions options;
  // The bound is lowered to 1048576 bytes so that small lines can test both sides of it: 2097152
  // is twice the bound and ends the connection for its length, while 524288 is half of it and
  // fails only when parsed.
  options.max_line_bytes = std::size_t{1} << 20;
  for (const auto& c : cases) {
    // Each round has its own capture, so a warning logged for one case cannot satisfy the check of
    // the next.
    testing::CapturedLog log;
    auto faulty = connect(testing::fake_mcp_server(c.mode, c.extra), options);
    // Even the faulty modes complete the handshake; the fault shows only once the tools are
    // requested.
    ASSERT_TRUE(faulty.has_value()) << faulty.error().to_string();
    // Opened before the fault is triggered, so the call on it further down shows that an existing
    // connection survives the end of another.
    auto healthy = connected("normal", options);
    ASSERT_TRUE(healthy);

    auto tools = list(**faulty);
    ASSERT_FALSE(tools.has_value()) << c.mode;
    EXPECT_EQ(tools.error().to_string(), "connection closed: " + c.reason);
    EXPECT_EQ((*faulty)->closed_reason(), c.reason);
    // Later requests fail at once; the other connection goes on serving.
    EXPECT_EQ(call(**faulty, "plain").error().to_string(), "connection closed: " + c.reason);
    EXPECT_EQ(first_text(call(*healthy, "mixed")), "a");

    const auto lines = log.lines();
    const std::string diagnostic = "warning MCP server `fake`: connection ended: " + c.reason;
    EXPECT_NE(std::find(lines.begin(), lines.end(), diagnostic), lines.end()) << c.mode;
  }
}

TEST_F(McpClientTest, ARequestThatTimesOutIsWithdrawnAndTheConnectionStaysUsable) {
  auto client = connected("hang-list");
  ASSERT_TRUE(client);
  auto tools = list(*client, 150ms);
  ASSERT_FALSE(tools.has_value());
  EXPECT_EQ(tools.error().to_string(), "request timeout");
  EXPECT_EQ(tools.error().kind(), base::Error::Kind::Transport);
  // The tool reports a failure of its own, but that is still a normal response, so its text
  // arrives here and proves that the connection works after the time-out.
  EXPECT_EQ(first_text(call(*client, "fails")), "it went wrong");
  EXPECT_EQ(call(*client, "slow", std::nullopt, 100ms).error().to_string(), "request timeout");
}

TEST_F(McpClientTest, ConcurrentRequestsEachGetTheirOwnResponse) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto client = connected("normal");
  ASSERT_TRUE(client);
  auto both = [&]() -> runtime::Awaitable<std::tuple<McpResult, McpResult, McpResult>> {
    // These calls only create the awaitables; nothing is sent until `&&` runs the three together.
    // Awaitables can only be moved, hence the std::move on each. The tuple follows the order of
    // the operands, not the order in which responses arrive, so a response matched to the wrong
    // request would show up in the checks below.
    auto a = client->call_tool("mixed", std::nullopt);
    auto b = client->call_tool("echo-args", json{{"n", 2}});
    auto c = client->call_tool("fails", std::nullopt);
    co_return co_await (std::move(a) && std::move(b) && std::move(c));
  };
  auto [a, b, c] = runtime_.block_on(both());
  EXPECT_EQ(first_text(a), "a");
  EXPECT_EQ(json::parse(first_text(b))["arguments"], json({{"n", 2}}));
  ASSERT_TRUE(c.has_value());
  // A tool that fails is a result with `isError` set, not an `McpResult` error.
  EXPECT_EQ((*c)["isError"], true);
}

TEST_F(McpClientTest, AnswersTheServersOwnRequests) {
  auto client = connected("normal");
  ASSERT_TRUE(client);
  struct Case {
    const char* method;
    json answer;
  };
  const std::vector<Case> cases = {
      {"ping", json::object()},
      {"roots/list", json{{"roots", json::array()}}},
      {"sampling/createMessage",
       json{{"error", {{"code", -32601}, {"message", "sampling/createMessage"}}}}},
      {"resources/whatever",
       json{{"error", {{"code", -32601}, {"message", "resources/whatever"}}}}},
  };
  for (const auto& c : cases) {
    // The tool makes the server send us the named method and returns our answer as its text. Our
    // own call is still pending meanwhile, so the client has to answer the server while it waits
    // for a response itself.
    auto answer = call(*client, "ask-client", json{{"method", c.method}});
    EXPECT_EQ(json::parse(first_text(answer)), c.answer) << c.method;
  }
}

TEST_F(McpClientTest, DroppingTheLastHandleStopsTheChild) {
  testing::CapturedLog log;
  auto client = connected("normal");
  ASSERT_TRUE(client);
  const pid_t pid = client->pid();
  EXPECT_FALSE(process_gone(pid));
  // With two handles, the first reset must leave the child running and only the second may stop
  // it.
  auto second = client;
  client.reset();
  EXPECT_FALSE(process_gone(pid)) << "another handle still holds the connection";
  second.reset();
  EXPECT_TRUE(gone_within(pid, 5s));
  // Checked once the child is gone, when a warning caused by the shutdown has had time to appear.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("connection ended"), std::string::npos) << "a drop is no fault: " << line;
  }
}

TEST_F(McpClientTest, AChildThatIgnoresTerminationIsKilledAfterTheGrace) {
  McpClientOptions options;
  // Short enough that the forced kill falls well inside the five seconds allowed below.
  options.stop_grace = 200ms;
  // The handshake shows that the child ignores SIGTERM by now.
  auto client = connected("ignore-term", options);
  ASSERT_TRUE(client);
  const pid_t pid = client->pid();
  client.reset();
  EXPECT_TRUE(gone_within(pid, 5s));
}

}  // namespace
}  // namespace tavolen::core::mcp
