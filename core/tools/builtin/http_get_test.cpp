/*
 * Checks http_get at three levels: its argument check, the handler fetching from a loopback
 * server, and the dispatcher choosing between refusal and approval. A handler call validates the
 * URL first, then runs fetch_url on a separate thread with a copy of the handler's options; the
 * result returns through a blocking promise or through a oneshot channel. The lifetime test
 * depends on order: the request must have reached the server before the handler and the runtime
 * are destroyed. The dispatcher tests use default options, so the real address table applies, and
 * they fetch nothing.
 */
#include "core/tools/builtin/http_get.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "core/testing/db_fixture.h"
#include "core/tools/tool_dispatcher.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/tool_result_printer.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using runtime::ip_is_blocked;
using runtime::IpAddress;
using testing::FakeProviderServer;
using testing::ScriptedResponse;

// Lets a case hold the complete error, so the comparison covers its kind as well as its text.
std::unexpected<base::Error> invalid_url(std::string text) {
  return std::unexpected(base::Error::invalid_params(std::move(text)));
}

TEST(HttpGetUrl, AcceptsOnlyAStringThatStartsWithTheWebSchemes) {
  // The prefix is compared byte for byte, so upper-case schemes and a leading space are refused
  // although a URL parser might accept them. A url that is not a string, and arguments that are
  // not an object, count as missing.
  const std::vector<std::pair<json, std::expected<std::string, base::Error>>> cases = {
      {json{{"url", "https://api.example.com/v1"}}, "https://api.example.com/v1"},
      {json{{"url", "http://x"}}, "http://x"},
      {json{{"url", "HTTPS://API.EXAMPLE.COM/"}},
       invalid_url("url must start with http:// or https://")},
      {json{{"url", "Http://x/"}}, invalid_url("url must start with http:// or https://")},
      {json{{"url", "ftp://files.example/"}},
       invalid_url("url must start with http:// or https://")},
      {json{{"url", " https://x/"}}, invalid_url("url must start with http:// or https://")},
      {json{{"url", 5}}, invalid_url("missing `url`")},
      {json::object(), invalid_url("missing `url`")},
      {json::array({"https://x/"}), invalid_url("missing `url`")},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(http_get_url(args), expected) << args;
}

// The handler against a loopback server: 127.0.0.1 opened to the guard, and
// a second name for the same server.
class HttpGetHandler : public ::testing::Test {
 protected:
  // The port has to be known before options() is called, because the connect_to entry contains it.
  HttpGetHandler() {
    const std::string base = server_.base_url();
    port_ = base.substr(base.rfind(':') + 1);
    handler_ = std::make_unique<HttpGet>(options());
  }

  // Neither lambda captures anything, so the copies that a fetch's thread holds remain valid after
  // the fixture and the handler are gone.
  FetchOptions options() const {
    FetchOptions options;
    options.blocked = [](const IpAddress& ip) {
      return ip != boost::asio::ip::make_address("127.0.0.1") && ip_is_blocked(ip);
    };
    // Answers loopback for any name, so other.test passes the address guard and the posture alone
    // decides whether a redirect to it is followed.
    options.resolver = [](const std::string&, std::uint16_t) {
      return std::vector<IpAddress>{boost::asio::ip::make_address("127.0.0.1")};
    };
    options.connect_to = {"other.test:" + port_ + ":127.0.0.1"};
    return options;
  }

  json args(const std::string& path) const {
    return json{{"url", "http://127.0.0.1:" + port_ + path}};
  }

  FakeProviderServer server_;
  std::string port_;
  std::unique_ptr<HttpGet> handler_;
};

TEST_F(HttpGetHandler, IsAnUncachedEgressTool) {
  EXPECT_EQ(handler_->effect(), ToolEffect::Egress);
  // HttpGet does not override cacheable(), so this pins the inherited default; a cached answer
  // would hide changes at the remote end.
  EXPECT_EQ(handler_->cacheable(), std::nullopt);
}

TEST_F(HttpGetHandler, CallEgressFetchesOnAWorkerAndFollowsWhatTheGateAllows) {
  ScriptedResponse here = ScriptedResponse::with_body(302, "", "text/plain");
  here.headers.emplace_back("Location", "/b");
  server_.enqueue(here);
  server_.enqueue(ScriptedResponse::with_body(200, "{}"));
  const auto same_host = handler_->call_egress(args("/a"), EgressGate{});
  EXPECT_EQ(same_host, ToolResult(json{{"body", "{}"},
                                       {"content_type", "application/json"},
                                       {"status", 200},
                                       {"truncated", false}}));
  // A redirect status without a target is the answer itself.
  server_.enqueue(ScriptedResponse::with_body(302, "nowhere", "text/plain"));
  EXPECT_EQ(handler_->call_egress(args("/a"), EgressGate{}),
            ToolResult(json{{"body", "nowhere"},
                            {"content_type", "text/plain"},
                            {"status", 302},
                            {"truncated", false}}));
  // Request 0 was /a and request 1 the followed redirect; the bare 302 came after them as request
  // 2.
  EXPECT_EQ(server_.requests().at(1).target, "/b");

  // Same server under another name: the host differs, so following depends on the posture. The
  // reply is used twice, first with Open, then through call(), which passes a Gated gate.
  ScriptedResponse away = ScriptedResponse::with_body(301, "");
  away.headers.emplace_back("Location", "http://other.test:" + port_ + "/b");
  server_.enqueue(away);
  server_.enqueue(ScriptedResponse::with_body(200, "[1]"));
  const auto open = handler_->call_egress(args("/a"), EgressGate{{}, safety::EgressPosture::Open});
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ((*open)["body"], "[1]");

  // `call` follows the same host only.
  server_.enqueue(away);
  EXPECT_EQ(handler_->call(args("/a")),
            ToolResult(std::unexpected("blocked redirect to other.test")));
  // A bad URL is answered before any thread starts, with the error's plain text.
  EXPECT_EQ(handler_->call(json{{"url", "ftp://x/"}}),
            ToolResult(std::unexpected("url must start with http:// or https://")));
}

TEST_F(HttpGetHandler, BeginEgressAnswersArgumentErrorsAtOnceAndFetchesOnItsOwnThread) {
  runtime::Runtime runtime(1);
  auto refused = handler_->begin_egress(json::object(), EgressGate{}, runtime.executor());
  // try_recv does not wait, so this passes only if the refusal was already in the channel when
  // begin_egress returned.
  EXPECT_EQ(refused.try_recv(), std::optional<ToolResult>(std::unexpected("missing `url`")));

  server_.enqueue(ScriptedResponse::with_body(200, "ok", "text/plain"));
  auto receiver = handler_->begin_egress(args("/x"), EgressGate{}, runtime.executor());
  // The outer optional tells a delivered result from a closed channel; an empty one would mean
  // that the thread ended without sending.
  const auto answer = runtime.block_on(receiver.recv());
  EXPECT_EQ(
      answer,
      std::optional<ToolResult>(json{
          {"body", "ok"}, {"content_type", "text/plain"}, {"status", 200}, {"truncated", false}}));
}

// The fetch's thread outlives the handler that started it and the task that
// waited: dropping the runtime, while the server keeps the fetch waiting,
// ends the fetch and waits for its thread, whose answer then resumes the
// wait in a context still alive.
TEST_F(HttpGetHandler, ARuntimeDroppedDuringAFetchEndsItAndWaitsForItsAnswer) {
  server_.enqueue(ScriptedResponse::silence());
  // Three layers to tell apart: the outer optional is set once the waiting task has resumed, the
  // inner one is empty if the channel closed without a value, and inside is the fetch's result. It
  // is shared because the coroutine and the test both hold it.
  auto answered = std::make_shared<std::optional<std::optional<ToolResult>>>();
  // The receiver and the pointer are taken by value, so they live in the coroutine's frame and not
  // in the scope that starts it.
  auto wait = [](runtime::OneshotReceiver<ToolResult> receiver,
                 std::shared_ptr<std::optional<std::optional<ToolResult>>> answered)
      -> runtime::Awaitable<void> {
    auto answer = co_await receiver.recv();
    answered->emplace(std::move(answer));
  };
  {
    // The runtime lives in an inner block so that its destructor, which waits for the fetch's
    // thread, has finished before the outcome is read.
    runtime::Runtime runtime(1);
    auto receiver = handler_->begin_egress(args("/silent"), EgressGate{}, runtime.executor());
    auto waiting = wait(std::move(receiver), answered);
    boost::asio::co_spawn(runtime.executor(), std::move(waiting), boost::asio::detached);
    // Without this wait the runtime could go before the fetch had connected, and the test would
    // not cover a fetch in progress.
    ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(30)));
    // The thread works on its own copies of URL, gate and options, so the handler may go while the
    // fetch is still running.
    handler_.reset();
  }
  const std::optional<std::optional<ToolResult>>& outcome = *answered;
  if (!outcome) FAIL() << "the runtime went before the fetch had answered";
  const std::optional<ToolResult>& answer = *outcome;
  if (!answer) FAIL() << "the fetch's thread ended without answering";
  // The fetch must end by being told to give up, not by a time-out or a connection error.
  EXPECT_EQ(*answer, ToolResult(std::unexpected(kFetchAbandoned)));
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, std::chrono::seconds(30)));
}

// A loopback or private address is refused before the user is asked to
// approve a call that could never run; a public host is asked about as
// before.
class HttpGetDispatch : public storage::testing_support::FreshDbTest {
 protected:
  // The base SetUp comes first because the dispatcher is built on db_, which the database fixture
  // provides.
  void SetUp() override {
    FreshDbTest::SetUp();
    safety::PermissionProfile profile;
    profile.egress_posture = safety::EgressPosture::Gated;
    dispatcher_ = std::make_unique<ToolDispatcher>(*db_, profile);
    dispatcher_->register_handler("http_get", std::make_unique<HttpGet>());
  }
  std::unique_ptr<ToolDispatcher> dispatcher_;
};

TEST_F(HttpGetDispatch, ALoopbackAddressIsRefusedBeforeApprovalIsAsked) {
  // The ftp URL still leads to the approval question: refusal_before_approval returns nothing for
  // a URL that http_get_url rejects, and the error appears when the call runs. example.com is not
  // looked up at this stage.
  const std::vector<std::pair<std::string, DispatchOutcome>> cases = {
      {"http://127.0.0.1:9/", Failed{"blocked egress to private address (127.0.0.1)"}},
      {"http://[::1]/", Failed{"blocked egress to private address ([::1])"}},
      {"http://localhost:8080/admin", Failed{"blocked egress to private address (localhost)"}},
      {"https://example.com/", NeedsApproval{}},
      {"ftp://example.com/", NeedsApproval{}},
  };
  for (const auto& [target, outcome] : cases) {
    EXPECT_EQ(dispatcher_->dispatch("http_get", json{{"url", target}}, WriteReach::unlimited(), 0),
              outcome)
        << target;
  }
  // A number as url follows the same path: no early refusal, the call fails by itself.
  EXPECT_EQ(HttpGet().refusal_before_approval(json{{"url", 7}}), std::nullopt);
}

TEST(HttpToolSpecs, DescribeTheToolForTheModel) {
  const auto specs = http_tool_specs();
  ASSERT_EQ(specs.size(), 1u);
  const ToolSpec& spec = specs[0];
  EXPECT_EQ(spec.name, "http_get");
  EXPECT_EQ(spec.summary,
            "Fetch a URL over the network (HTTP GET) and return its raw body — for machine "
            "JSON/text APIs (weather, stock quotes, follower counts, …).");
  EXPECT_EQ(spec.when_to_use,
            "Only for JSON/text APIs. Read any web page/article/post with the browser "
            "(browser_navigate + browser_read), not this.");
  EXPECT_EQ(spec.input_schema["type"], "object");
  // The single required name must remain an array, as JSON Schema demands, and not collapse into a
  // plain string.
  EXPECT_EQ(spec.input_schema["required"], json::array({"url"}));
  EXPECT_EQ(spec.input_schema["properties"].size(), 1u);
  EXPECT_EQ(spec.input_schema["properties"]["url"]["type"], "string");
  const std::string description = spec.input_schema["properties"]["url"]["description"];
  // Length, beginning and end together pin the long text without repeating it. size() counts
  // bytes, so the dash in it counts as three in UTF-8; an edit that changes the length needs a new
  // number here.
  EXPECT_EQ(description.size(), 400u);
  EXPECT_TRUE(description.starts_with("An http(s) URL. Use this ONLY for machine JSON/text API"));
  EXPECT_TRUE(description.ends_with("and bind a widget to that data series."));
}

}  // namespace
}  // namespace tavolen::core::tools
