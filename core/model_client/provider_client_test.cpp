#include "core/model_client/provider_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/model_client/anthropic/anthropic_request.h"
#include "core/testing/anthropic_wire.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/fake_provider_server.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::sse_event;

using namespace std::chrono_literals;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using CallResult = std::expected<ModelEventStream, ModelError>;

std::shared_ptr<credentials::CredentialStore> provider_store_with(std::string config_key,
                                                                  std::string key) {
  return std::make_shared<credentials::CredentialStore>(
      std::move(config_key), std::move(key), false, [] { return "/nonexistent/credentials.json"; });
}

ModelPrompt hello_prompt() { return {{Message{Role::User, {block::Text{"Hello"}}}}, "Be brief."}; }

// block_on needs a default-constructible result; a stream is not one.
runtime::Awaitable<std::optional<CallResult>> optional_call_of(const ProviderClient& client,
                                                               ModelPrompt prompt,
                                                               ModelOptions options,
                                                               std::vector<ToolDef> tools) {
  co_return co_await client.stream(prompt, tools, options);
}

// The call made when the transcript's body of the same request is at hand.
runtime::Awaitable<std::optional<CallResult>> optional_call_with_recorded(
    const ProviderClient& client, ModelPrompt prompt, ModelOptions options,
    std::vector<ToolDef> tools, json recorded_body) {
  co_return co_await client.stream(prompt, tools, options, recorded_body);
}

ModelOptions options_for(std::string model) {
  return {std::move(model), std::nullopt, std::nullopt, 1024};
}

class ProviderClientTest : public ::testing::Test {
 protected:
  ProviderClient client(std::string anthropic_key = "sk-ant-test", std::string openai_key = "",
                        std::string gemini_key = "") {
    auto anthropic = provider_store_with("anthropic_api_key", std::move(anthropic_key));
    auto openai = provider_store_with("openai_api_key", std::move(openai_key));
    auto gemini = provider_store_with("gemini_api_key", std::move(gemini_key));
    return ProviderClient(credentials::CredentialStores({anthropic, openai, gemini}),
                          ProviderTable::at(server_.base_url()), http_, timeouts_);
  }

  // A call whose task was dropped counts as canceled.
  CallResult call_of(const ProviderClient& client, ModelPrompt prompt, ModelOptions options,
                     std::vector<ToolDef> tools) {
    return runtime_
        .block_on(optional_call_of(client, std::move(prompt), std::move(options), std::move(tools)))
        .value_or(std::unexpected(ModelError::canceled()));
  }

  CallResult call_with_recorded(const ProviderClient& client, ModelPrompt prompt,
                                ModelOptions options, std::vector<ToolDef> tools,
                                json recorded_body) {
    return runtime_
        .block_on(optional_call_with_recorded(client, std::move(prompt), std::move(options),
                                              std::move(tools), std::move(recorded_body)))
        .value_or(std::unexpected(ModelError::canceled()));
  }

  CallResult call(const ProviderClient& client, ModelOptions options,
                  std::vector<ToolDef> tools = {}) {
    return call_of(client, hello_prompt(), std::move(options), std::move(tools));
  }

  std::optional<ModelStreamItem> next(ModelEventStream& stream) {
    return runtime_.block_on(stream.poll_next());
  }

  std::vector<ModelStreamItem> drain(ModelEventStream& stream) {
    std::vector<ModelStreamItem> items;
    while (auto item = next(stream)) items.push_back(std::move(*item));
    return items;
  }

  // Calls the fake server with a healthy Anthropic client and gives every item.
  std::vector<ModelStreamItem> stream_items(ScriptedResponse response) {
    server_.enqueue(std::move(response));
    auto result = call(client(), options_for("claude-opus-4-8"));
    if (!result) {
      ADD_FAILURE() << "call failed: " << result.error().to_string();
      return {};
    }
    return drain(*result);
  }

  // Declared first, so destroyed last: the HTTP client's transfer threads
  // wake the stream's reader on the runtime until the client joins them.
  runtime::Runtime runtime_{2};
  FakeProviderServer server_;
  std::shared_ptr<http::HttpClient> http_ = std::make_shared<http::HttpClient>();
  ProviderTimeouts timeouts_;
};

TEST_F(ProviderClientTest, RefusesAProviderWithoutAKeyBeforeSendingAnything) {
  struct Case {
    std::string model;
    std::string message;
  };
  const Case cases[] = {
      {"claude-sonnet-4-6",
       "no anthropic API key \u2014 add one in Settings \u2192 Account (or set "
       "$ANTHROPIC_API_KEY)."},
      {"gpt-5.5",
       "no openai API key \u2014 add one in Settings \u2192 Account (or set $OPENAI_API_KEY)."},
      {"gemini-3.5-flash",
       "no gemini API key \u2014 add one in Settings \u2192 Account (or set $GEMINI_API_KEY)."},
  };
  const ProviderClient keyless = client("", "", "");
  for (const auto& c : cases) {
    auto result = call(keyless, options_for(c.model));
    ASSERT_FALSE(result.has_value()) << c.model;
    EXPECT_EQ(result.error(), ModelError::api(401, c.message)) << c.model;
    EXPECT_EQ(result.error().to_string(), "api error (status 401): " + c.message);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProviderClientTest, StreamsAnAnthropicTurnAndSendsTheMessagesRequest) {
  server_.enqueue(ScriptedResponse::event_stream(testing::split_every(recorded_turn(), 97)));
  const std::vector<ToolDef> tools = {{"read_file", "Reads a file", {{"type", "object"}}}};
  ModelOptions options{"claude-opus-4-8", "max", 0.5f, 32000};

  auto result = call(client(), options, tools);

  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(drain(*result), recorded_turn_items());
  EXPECT_EQ(result->size_hint().upper, std::optional<std::size_t>(0));
  EXPECT_FALSE(next(*result).has_value()) << "ended stays ended";

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-test");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("accept"), "text/event-stream");
  EXPECT_EQ(requests[0].json(), build_request_body(hello_prompt(), tools, options));
}

// Each provider's request for the same prompt, made with the plain call and
// with the transcript's body at hand: the two are the same to the byte (an
// Anthropic request is the recorded body; the others build their own). Text
// that is not UTF-8 and control characters go through the same replacing
// and escaping on both paths.
TEST_F(ProviderClientTest, ARequestMadeWithItsRecordedBodyIsTheSameRequest) {
  const ModelPrompt prompt{{Message{Role::User, {block::Text{"caf\xC3\xA9 \xFF\x01 \"q\"\n"}}},
                            Message{Role::Assistant, {block::Text{"\u2028 line\tbreak"}}},
                            Message{Role::User, {block::Text{"next"}}}},
                           "Be brief.\r"};
  const std::vector<ToolDef> tools = {
      {"read_file", "Reads \xC0 a file", {{"type", "object"}, {"required", {"path"}}}}};
  const std::vector<std::string> models = {"claude-opus-4-8", "gpt-5.5", "gemini-3.5-flash"};
  const ProviderClient keyed = client("sk-ant-test", "sk-openai-test", "gemini-test");
  for (const auto& model : models) {
    ModelOptions options{model, "max", 0.5f, 32000};
    const std::size_t first = server_.requests().size();
    for (int made = 0; made < 2; ++made) {
      server_.enqueue(ScriptedResponse::with_body(200, "", "text/event-stream"));
    }
    ASSERT_TRUE(call_of(keyed, prompt, options, tools).has_value()) << model;
    const json recorded = build_request_body(prompt, tools, options);
    ASSERT_TRUE(call_with_recorded(keyed, prompt, options, tools, recorded).has_value()) << model;

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), first + 2) << model;
    const auto& plain = requests[first];
    const auto& with_recorded = requests[first + 1];
    EXPECT_EQ(with_recorded.method, plain.method) << model;
    EXPECT_EQ(with_recorded.target, plain.target) << model;
    EXPECT_EQ(with_recorded.headers, plain.headers) << model;
    EXPECT_EQ(with_recorded.body, plain.body) << model;
  }
}

// The plain call above was made with hello_prompt(); here the recorded body
// of another prompt is handed over. An Anthropic request sends that body as
// it stands (nothing is built again); the other providers ignore it.
TEST_F(ProviderClientTest, OnlyAnAnthropicRequestTakesTheRecordedBody) {
  struct Case {
    std::string model;
    bool sends_recorded;
  };
  const Case cases[] = {{"claude-opus-4-8", true}, {"gpt-5.5", false}, {"gemini-3.5-flash", false}};
  const ProviderClient keyed = client("sk-ant-test", "sk-openai-test", "gemini-test");
  const ModelPrompt other{{Message{Role::User, {block::Text{"Something else entirely"}}}},
                          "Other."};
  for (const auto& c : cases) {
    const ModelOptions options = options_for(c.model);
    const std::size_t first = server_.requests().size();
    for (int made = 0; made < 2; ++made) {
      server_.enqueue(ScriptedResponse::with_body(200, "", "text/event-stream"));
    }
    ASSERT_TRUE(call(keyed, options).has_value()) << c.model;
    const json recorded = build_request_body(other, {}, options);
    ASSERT_TRUE(call_with_recorded(keyed, hello_prompt(), options, {}, recorded).has_value())
        << c.model;

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), first + 2) << c.model;
    if (c.sends_recorded) {
      EXPECT_EQ(requests[first + 1].json(), recorded) << c.model;
      EXPECT_NE(requests[first + 1].body, requests[first].body) << c.model;
    } else {
      EXPECT_EQ(requests[first + 1].body, requests[first].body) << c.model;
    }
  }
}

TEST_F(ProviderClientTest, SendsModelIdsOutsideTheTableToAnthropic) {
  server_.enqueue(ScriptedResponse::event_stream({message_stop()}));
  auto result = call(client("sk-ant", "", ""), options_for("some-future-model"));
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].json()["model"], "some-future-model");
}

TEST_F(ProviderClientTest, TurnsUnsuccessfulAnswersIntoApiErrorsWithTheProvidersMessage) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {401,
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       "invalid x-api-key"},
      {429,
       R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of requests has exceeded your rate limit"}})",
       "Number of requests has exceeded your rate limit"},
      {500, "", "no response body"},
      {529, "Overloaded, try later", "Overloaded, try later"},
      {400, "  \n ", "no response body"},
  };
  for (const auto& c : cases) {
    server_.enqueue(ScriptedResponse::with_body(c.status, c.body));
    auto result = call(client(), options_for("claude-opus-4-8"));
    ASSERT_FALSE(result.has_value()) << c.status;
    EXPECT_EQ(result.error(), ModelError::api(static_cast<std::uint16_t>(c.status), c.message));
  }
}

TEST_F(ProviderClientTest, ReportsAnUnreachableServerAsAnHttpError) {
  std::string closed_url;
  {
    FakeProviderServer gone;
    closed_url = gone.base_url();
  }
  auto anthropic = provider_store_with("anthropic_api_key", "sk");
  const ProviderClient unreachable(credentials::CredentialStores({anthropic, anthropic, anthropic}),
                                   ProviderTable::at(closed_url), http_);

  auto result = call(unreachable, options_for("claude-opus-4-8"));

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ModelError::Kind::Http);
  EXPECT_TRUE(result.error().message.starts_with("Failed to connect to 127.0.0.1 port"))
      << result.error().message;
}

// A provider that takes the call and falls silent ends it with an Http
// error once the idle time-out has run out: as the call's result before the
// headers, as the stream's last item after them.
TEST_F(ProviderClientTest, AProviderThatFallsSilentEndsTheCallOnceTheIdleTimeOutRunsOut) {
  timeouts_.idle = 200ms;
  const ModelError silence = ModelError::http("no data from the server for 200 ms");
  server_.enqueue(ScriptedResponse::silence());
  auto before_headers = call(client(), options_for("claude-opus-4-8"));
  ASSERT_FALSE(before_headers.has_value());
  EXPECT_EQ(before_headers.error(), silence);

  auto stalled = ScriptedResponse::event_stream({text_delta(0, "partial")});
  stalled.ending = ScriptedResponse::Ending::HoldOpen;
  const ModelError broken_off =
      ModelError::http("Transport error: no data from the server for 200 ms");
  EXPECT_EQ(
      stream_items(std::move(stalled)),
      (std::vector<ModelStreamItem>{event::TextDelta{"partial"}, std::unexpected(broken_off)}));
  EXPECT_TRUE(server_.wait_for_client_disconnect(1, 10s));
}

TEST(ProviderTimeouts, TakeTheClientLibrariesDefaultsUnlessAVariableShortensThem) {
  const ProviderTimeouts defaults;
  EXPECT_EQ(defaults.connect, 5s);
  EXPECT_EQ(defaults.idle, 10min);
  EXPECT_EQ(defaults.key_check, 30s);
  const std::map<std::string, std::string> env = {
      {"TAVOLEN_PROVIDER_CONNECT_TIMEOUT_MS", "250"},
      {"TAVOLEN_PROVIDER_IDLE_TIMEOUT_MS", "0"},
      {"TAVOLEN_KEY_CHECK_TIMEOUT_MS", "12s"},
  };
  const auto read = ProviderTimeouts::from_env([&](std::string_view name) {
    const auto found = env.find(std::string(name));
    return found == env.end() ? std::nullopt : std::optional(found->second);
  });
  EXPECT_EQ(read.connect, 250ms);
  EXPECT_EQ(read.idle, 10min) << "zero is not a time-out";
  EXPECT_EQ(read.key_check, 30s) << "only a number of milliseconds is read";
  EXPECT_EQ(read.stream_limits().idle, 10min);
  EXPECT_EQ(read.stream_limits().total, 0ms);
  EXPECT_EQ(read.key_check_limits().total, 30s);
  EXPECT_EQ(read.key_check_limits().connect, 250ms);
}

TEST_F(ProviderClientTest, RefusesAKeyThatWouldBreakTheHeaderWithoutShowingIt) {
  auto result = call(client("sk-ant\r\nx-injected: 1"), options_for("claude-opus-4-8"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ModelError::http("invalid HTTP header value for x-api-key"));
  EXPECT_FALSE(server_.wait_for_requests(1, 100ms));
}

TEST_F(ProviderClientTest, JoinsTextSplitInsideACharacterAndInsideAnEvent) {
  const std::string delta = text_delta(0, "\u65e5\u672c");  // two 3-byte characters
  const std::size_t inside_character = delta.find("\xe6\x97\xa5") + 1;
  const std::string body = delta + message_stop();
  const auto chunks = testing::split_at(body, {10, inside_character, delta.size() + 5});

  EXPECT_EQ(stream_items(ScriptedResponse::event_stream(chunks, 20ms)),
            (std::vector<ModelStreamItem>{event::TextDelta{"\u65e5\u672c"}, event::Usage{{}},
                                          event::Stop{StopReason{}}}));
}

TEST_F(ProviderClientTest, EndsWithStreamEndedWhenTheBodyStopsMidEvent) {
  auto response = ScriptedResponse::event_stream(
      {text_delta(0, "partial"), "event: content_block_delta\ndata: {\"index\":0,"}, 5ms);
  EXPECT_EQ(stream_items(std::move(response)),
            (std::vector<ModelStreamItem>{event::TextDelta{"partial"},
                                          std::unexpected(ModelError::stream_ended())}));
}

TEST_F(ProviderClientTest, EndsWithATransportErrorWhenTheConnectionDrops) {
  auto response = ScriptedResponse::event_stream({text_delta(0, "partial"), "event: content"}, 5ms);
  response.ending = ScriptedResponse::Ending::Abort;

  const auto items = stream_items(std::move(response));

  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], ModelStreamItem(event::TextDelta{"partial"}));
  ASSERT_FALSE(items[1].has_value());
  EXPECT_EQ(items[1].error().kind, ModelError::Kind::Http);
  EXPECT_TRUE(items[1].error().message.starts_with("Transport error: "))
      << items[1].error().message;
}

TEST_F(ProviderClientTest, ReportsAnErrorEventWithTheStreamsStatus) {
  const std::string body = text_delta(0, "a") +
                           sse_event("error", {{"error", {{"message", "Overloaded"}}}}) +
                           text_delta(0, "b");
  EXPECT_EQ(stream_items(ScriptedResponse::event_stream({body})),
            (std::vector<ModelStreamItem>{event::TextDelta{"a"},
                                          std::unexpected(ModelError::api(200, "Overloaded"))}));
}

TEST_F(ProviderClientTest, StopsReadingAfterTheMessageStops) {
  auto response = ScriptedResponse::event_stream({message_stop(), text_delta(0, "never")}, 5ms);
  response.ending = ScriptedResponse::Ending::HoldOpen;
  EXPECT_EQ(stream_items(std::move(response)),
            (std::vector<ModelStreamItem>{event::Usage{{}}, event::Stop{StopReason{}}}));
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, 5s));
}

TEST_F(ProviderClientTest, DeliversEventsAsTheyArriveAndDroppingTheStreamClosesTheConnection) {
  auto response = ScriptedResponse::event_stream({text_delta(0, "first")});
  response.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(std::move(response));
  {
    auto result = call(client(), options_for("claude-opus-4-8"));
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(next(*result), std::optional<ModelStreamItem>(event::TextDelta{"first"}))
        << "the first event arrives while the body is still open";
    EXPECT_FALSE(result->size_hint().upper.has_value());
  }
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, 5s));
}

TEST_F(ProviderClientTest, AbandoningTheCallBeforeItCompletesClosesTheConnection) {
  auto response = ScriptedResponse::with_body(500, "the start of an error body");
  response.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(std::move(response));
  const ProviderClient anthropic = client();

  auto task = runtime::spawn(
      runtime_.executor(),
      optional_call_of(anthropic, hello_prompt(), options_for("claude-opus-4-8"), {}));
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  task.abort();

  EXPECT_FALSE(runtime_.block_on(task.join()).has_value()) << "the call was aborted";
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, 5s));
}

TEST_F(ProviderClientTest, HandsTheStreamOverOnceTheHeadersAreIn) {
  auto response = ScriptedResponse::event_stream({});
  response.ending = ScriptedResponse::Ending::HoldOpen;
  server_.enqueue(std::move(response));
  {
    auto result = call(client(), options_for("claude-opus-4-8"));
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_FALSE(result->size_hint().upper.has_value()) << "no item has arrived yet";
  }
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, 5s));
}

TEST_F(ProviderClientTest, ADropRightAfterSuccessfulHeadersIsAStreamTransportError) {
  auto response = ScriptedResponse::event_stream({});
  response.ending = ScriptedResponse::Ending::Abort;
  const auto items = stream_items(std::move(response));
  ASSERT_EQ(items.size(), 1u);
  ASSERT_FALSE(items[0].has_value());
  EXPECT_EQ(items[0].error().kind, ModelError::Kind::Http);
  EXPECT_TRUE(items[0].error().message.starts_with("Transport error: "))
      << items[0].error().message;
}

TEST_F(ProviderClientTest, AnsweredWithAnEmptySuccessfulBodyEndsWithStreamEnded) {
  EXPECT_EQ(stream_items(ScriptedResponse::with_body(200, "", "text/event-stream")),
            (std::vector<ModelStreamItem>{std::unexpected(ModelError::stream_ended())}));
}

}  // namespace
}  // namespace tavolen::core::model_client
