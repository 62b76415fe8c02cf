// The OpenAI and Gemini clients behind the router, against the fake provider
// server: what is sent, how answers and failures come back.

#include <gtest/gtest.h>

#include <chrono>

#include "core/model_client/gemini/gemini_request.h"
#include "core/model_client/openai/openai_request.h"
#include "core/model_client/provider_client.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/temp_dir.h"

namespace tavolen::core::model_client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using CallResult = std::expected<ModelEventStream, ModelError>;

// Builds a store around a key handed in directly. The path callback names a place that is not
// expected to exist, so a test using this helper brings no key file of its own.
std::shared_ptr<credentials::CredentialStore> store_with(std::string config_key, std::string key) {
  return std::make_shared<credentials::CredentialStore>(
      std::move(config_key), std::move(key), false, [] { return "/nonexistent/credentials.json"; });
}

const ModelPrompt kPrompt{{Message{Role::User, {block::Text{"Hello"}}}}, "Be brief."};
// In nlohmann::json a braced list becomes an object only when each element is a pair that starts
// with a string. So {"string", "null"} stays an array, giving "path" a type union, while the lists
// around it become objects.
const std::vector<ToolDef> kTools = {{"read_file",
                                      "Reads a file",
                                      {{"type", "object"},
                                       {"properties", {{"path", {{"type", {"string", "null"}}}}}},
                                       {"additionalProperties", false}}}};

// The client is taken by reference and must outlive the coroutine; call() ensures that by blocking
// until it is done. The options are taken by value, so they live in the coroutine's frame, and the
// prompt and tools are globals.
runtime::Awaitable<std::optional<CallResult>> clients_optional_call(const ProviderClient& client,
                                                                    ModelOptions options) {
  co_return co_await client.stream(kPrompt, kTools, std::move(options));
}

// The fields are positional: model, think mode, temperature, max tokens. "xhigh" is not among the
// efforts openai_effort keeps, so this request asks for "high". The absent temperature here and
// the 0.5 below cover both forms of that option.
const ModelOptions kOpenAi{"gpt-5.5", "xhigh", std::nullopt, 32000};
// 0.5 is exact in binary, so it survives the trip through JSON text and the sent body can be
// compared for equality.
const ModelOptions kGemini{"gemini-3.5-flash", "low", 0.5f, 32000};

// Runs real provider clients over real HTTP against a local fake server. Each test gets a fresh
// fixture, so request indexes start at 0 in every test. A scripted response has to be queued
// before the call that it answers.
class OpenAiGeminiClients : public ::testing::Test {
 protected:
  // A router whose Anthropic key is empty and whose provider addresses all lead to the fake
  // server. An empty argument leaves that one provider without a key.
  ProviderClient client(std::string openai_key = "sk-openai-test",
                        std::string gemini_key = "gm-test-key") {
    auto anthropic = store_with("anthropic_api_key", "");
    auto openai = store_with("openai_api_key", std::move(openai_key));
    auto gemini = store_with("gemini_api_key", std::move(gemini_key));
    // The base address gets a trailing slash here, while the targets checked below start with a
    // single one, so joining address and path must not double it.
    return ProviderClient(credentials::CredentialStores({anthropic, openai, gemini}),
                          ProviderTable::at(server_.base_url() + "/"), http_);
  }

  // Blocks the test thread until the call has either a stream or an error. Success means only that
  // a stream was opened; faults in the body show up later, as items of drain().
  CallResult call(const ProviderClient& client, ModelOptions options) {
    // A call whose task was dropped counts as canceled.
    return runtime_.block_on(clients_optional_call(client, std::move(options)))
        .value_or(std::unexpected(ModelError::canceled()));
  }

  // Polls until the stream reports its end with an empty optional. An error item is still an item:
  // it is kept in the list and does not stop the loop. A stream that never ended would block here,
  // which is what the tests with a held-open connection rely on.
  std::vector<ModelStreamItem> drain(ModelEventStream& stream) {
    std::vector<ModelStreamItem> items;
    while (auto item = runtime_.block_on(stream.poll_next())) items.push_back(std::move(*item));
    return items;
  }

  // Runs one whole exchange: queue the answer, make the call, read all items. A failed call gives
  // an empty list, so callers assert the size before they index into it.
  std::vector<ModelStreamItem> stream_items(ScriptedResponse response, ModelOptions options) {
    server_.enqueue(std::move(response));
    // The temporary client is destroyed at the end of this statement, before the stream is
    // drained, so the returned stream must not depend on it.
    auto result = call(client(), std::move(options));
    if (!result) {
      // ASSERT macros return without a value and cannot be used in this function, so the failure
      // is recorded and the return is written out.
      ADD_FAILURE() << "call failed: " << result.error().to_string();
      return {};
    }
    return drain(*result);
  }

  // Declared first, so destroyed last: the HTTP client's transfer threads
  // wake the stream's reader on the runtime until the client joins them.
  runtime::Runtime runtime_{2};
  // Declared before http_ and so destroyed after it: the server still stands while the HTTP client
  // shuts down.
  FakeProviderServer server_;
  std::shared_ptr<http::HttpClient> http_ = std::make_shared<http::HttpClient>();
};

// With the recording split at 61, a cut can fall inside a line, a JSON string or a character, so
// the items come out right only if partial input is carried from one chunk to the next.
TEST_F(OpenAiGeminiClients, StreamAnOpenAiAnswerFromTheResponsesEndpoint) {
  const auto items = stream_items(
      ScriptedResponse::event_stream(testing::split_every(testing::openai_recorded_turn(), 61)),
      kOpenAi);

  ASSERT_EQ(items.size(), 11u);
  // Both characters take three bytes in UTF-8, so this delta would be damaged if a chunk were
  // decoded on its own.
  EXPECT_EQ(items[2], ModelStreamItem(event::TextDelta{"\u65e5\u672c "}));
  EXPECT_EQ(items[8], ModelStreamItem(event::ToolUseDone{
                          "call_1", "read_file", {{"path", "notes/\u00e9t\u00e9.md"}}}));
  // The input count leaves out the cached part: 200 fresh tokens beside 1000 read from the cache,
  // for 1200 in all.
  EXPECT_EQ(items[9], ModelStreamItem(event::Usage{{200, 87, 0, 1000}}));
  EXPECT_EQ(items[10], ModelStreamItem(event::Stop{StopReason{StopReason::Kind::ToolUse, {}}}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/responses");
  ASSERT_GE(requests[0].headers.size(), 3u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-openai-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("accept"), "text/event-stream");
  EXPECT_FALSE(requests[0].header("x-api-key").has_value());
  // Parsed JSON is compared, so key order and spacing do not matter. The expected value comes from
  // the request builder itself, so this proves that prompt, tools and options arrive unchanged,
  // not that the builder's form is right.
  EXPECT_EQ(requests[0].json(), build_openai_body(kPrompt, kTools, kOpenAi));
}

TEST_F(OpenAiGeminiClients, StreamAGeminiAnswerFromTheModelsStreamingEndpoint) {
  const auto items = stream_items(
      ScriptedResponse::event_stream(testing::split_every(testing::gemini_recorded_turn(), 61)),
      kGemini);

  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0], ModelStreamItem(event::ThinkingDelta{"Weighing the "}));
  EXPECT_EQ(items[4], ModelStreamItem(event::ToolUseStart{"read_file-0", "read_file"}));
  // Here 1200 stands beside 1000 cached, where the OpenAI test has 200 beside 1000. A change to
  // how one mapper counts input must not be carried over to the other unchecked.
  EXPECT_EQ(items[8], ModelStreamItem(event::Usage{{1200, 87, 0, 1000}}));
  EXPECT_EQ(items[9], ModelStreamItem(event::Stop{StopReason{StopReason::Kind::ToolUse, {}}}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The model id is part of the path here, not only a choice of provider, and the query asks for
  // the event-stream form.
  EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-3.5-flash:streamGenerateContent?alt=sse");
  EXPECT_EQ(requests[0].header("x-goog-api-key"), "gm-test-key");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("accept"), "text/event-stream");
  EXPECT_FALSE(requests[0].header("authorization").has_value());
  EXPECT_EQ(requests[0].json(), build_gemini_body(kPrompt, kTools, kGemini));
}

// Covers three outcomes: the message inside the provider's error JSON, the raw body when no usable
// message is found, and a fixed text when the body is blank. "  \n" counts as blank, while an
// error object with an empty message is shown whole.
TEST_F(OpenAiGeminiClients, TurnEachErrorStatusAndBodyIntoTheProvidersMessage) {
  struct Case {
    ModelOptions options;
    int status;
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {kOpenAi, 401,
       testing::openai_error_body("Incorrect API key provided: sk-op***est.",
                                  "invalid_request_error", "invalid_api_key"),
       "Incorrect API key provided: sk-op***est."},
      {kOpenAi, 429,
       testing::openai_error_body("Rate limit reached for gpt-5.5.", "requests",
                                  "rate_limit_exceeded"),
       "Rate limit reached for gpt-5.5."},
      {kOpenAi, 500, "", "no response body"},
      {kOpenAi, 502, "<html>Bad gateway</html>", "<html>Bad gateway</html>"},
      {kGemini, 400,
       testing::gemini_error_body(400, "API key not valid. Please pass a valid API key.",
                                  "INVALID_ARGUMENT"),
       "API key not valid. Please pass a valid API key."},
      {kGemini, 429,
       testing::gemini_error_body(429, "Resource has been exhausted (e.g. check quota).",
                                  "RESOURCE_EXHAUSTED"),
       "Resource has been exhausted (e.g. check quota)."},
      {kGemini, 503, "  \n", "no response body"},
      {kGemini, 404, R"({"error":{"message":""}})", R"({"error":{"message":""}})"},
  };
  for (const auto& c : cases) {
    server_.enqueue(ScriptedResponse::with_body(c.status, c.body));
    auto result = call(client(), c.options);
    // Must be an ASSERT: reading error() from a result that holds a stream is undefined.
    ASSERT_FALSE(result.has_value()) << c.options.model << " " << c.status;
    EXPECT_EQ(result.error(), ModelError::api(static_cast<std::uint16_t>(c.status), c.message))
        << c.options.model << " " << c.status;
  }
}

// An error answer whose body does not end is answered from its first MiB;
// the rest is not read.
TEST_F(OpenAiGeminiClients, AnswerAnEndlessErrorBodyFromItsStart) {
  // The body is one repeated letter, so its first MiB equals this string however the transfer cuts
  // it, and the same string serves as chunk and as expected message.
  const std::string mebibyte(std::size_t{1} << 20, 'e');
  for (const auto& options : {kOpenAi, kGemini}) {
    ScriptedResponse endless;
    endless.status = 503;
    endless.headers = {{"content-type", "text/plain"}};
    for (int i = 0; i < 40; ++i) endless.chunks.push_back({mebibyte});
    // After 40 MiB the body still does not end, so a client that waited for the end before
    // answering would hang here.
    endless.ending = ScriptedResponse::Ending::HoldOpen;
    // Read before the call, the count is the index of the request about to be made: 0 for OpenAI,
    // then 1 for Gemini.
    const std::size_t index = server_.request_count();
    server_.enqueue(std::move(endless));
    auto result = call(client(), options);
    ASSERT_FALSE(result.has_value()) << options.model;
    EXPECT_EQ(result.error(), ModelError::api(503, mebibyte)) << options.model;
    EXPECT_TRUE(server_.wait_for_client_disconnect(index, 10s)) << options.model;
  }
}

// Neither body holds its provider's closing event. The text already received is still delivered,
// and the error follows it as the last item.
TEST_F(OpenAiGeminiClients, EndWithStreamEndedWhenTheBodyEndsBeforeTheProvidersEnd) {
  const std::pair<ModelOptions, std::string> cases[] = {
      {kOpenAi, testing::openai_text_delta("partial")},
      {kGemini, testing::gemini_parts_chunk(json::array({{{"text", "partial"}}}))},
  };
  for (const auto& [options, body] : cases) {
    EXPECT_EQ(stream_items(ScriptedResponse::event_stream({body}), options),
              (std::vector<ModelStreamItem>{event::TextDelta{"partial"},
                                            std::unexpected(ModelError::stream_ended())}))
        << options.model;
  }
}

// Each body is one complete event and the start of another. The complete one must come out as
// text, and the broken one must add nothing but the error.
TEST_F(OpenAiGeminiClients, EndWithATransportErrorWhenTheConnectionDrops) {
  const std::pair<ModelOptions, std::string> cases[] = {
      {kOpenAi, testing::openai_text_delta("partial") + "event: response.output_text.delta\n"},
      {kGemini, testing::gemini_parts_chunk(json::array({{{"text", "partial"}}})) + "data: {\"ca"},
  };
  for (const auto& [options, body] : cases) {
    auto response = ScriptedResponse::event_stream({body}, 5ms);
    // An aborted connection has to be told apart from a body that merely ends early: it gives an
    // Http error, not StreamEnded.
    response.ending = ScriptedResponse::Ending::Abort;
    const auto items = stream_items(std::move(response), options);
    ASSERT_EQ(items.size(), 2u) << options.model;
    EXPECT_EQ(items[0], ModelStreamItem(event::TextDelta{"partial"}));
    ASSERT_FALSE(items[1].has_value());
    EXPECT_EQ(items[1].error().kind, ModelError::Kind::Http);
    // Only the prefix is fixed; the rest is the HTTP layer's own text.
    EXPECT_TRUE(items[1].error().message.starts_with("Transport error: "))
        << items[1].error().message;
  }
}

// Text follows the closing event and the connection stays open. Two items, usage and stop, show
// that the late text was dropped and that the stream ended without waiting for the body to end.
TEST_F(OpenAiGeminiClients, StopReadingOnceTheProviderEndedTheAnswer) {
  const std::pair<ModelOptions, std::string> cases[] = {
      {kOpenAi, testing::openai_completed(5, 6) + testing::openai_text_delta("never")},
      {kGemini, testing::gemini_finish_chunk("STOP", {{"promptTokenCount", 5}}) +
                    testing::gemini_parts_chunk(json::array({{{"text", "never"}}}))},
  };
  std::size_t index = 0;
  for (const auto& [options, body] : cases) {
    auto response = ScriptedResponse::event_stream({body});
    response.ending = ScriptedResponse::Ending::HoldOpen;
    const auto items = stream_items(std::move(response), options);
    ASSERT_EQ(items.size(), 2u) << options.model;
    EXPECT_TRUE(std::holds_alternative<event::Stop>(*items[1])) << options.model;
    EXPECT_TRUE(server_.wait_for_client_disconnect(index++, 5s)) << options.model;
  }
}

// A peer that sends more than any real answer holds, in each way a stream can
// grow: the stream ends with the reader's fault, the connection is dropped
// rather than read on (the peer would send without end), and the next call
// is answered as usual.
TEST_F(OpenAiGeminiClients, EndAStreamThatGrowsPastItsBoundsAndServeTheNextCall) {
  // The bounds in the messages below are 16777216 bytes, or 16 of these blocks, so the 40 chunks
  // of each case go well past them.
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  const std::string gemini_text_part =
      testing::gemini_parts_chunk(json::array({{{"text", mebibyte}}}));
  struct Case {
    const char* name;
    ModelOptions options;
    std::vector<std::string> chunks;
    std::string fault;
  };
  std::vector<Case> cases;
  {
    Case data_lines{"data lines without a blank line",
                    kGemini,
                    {},
                    "Parse error: event longer than 16777216 bytes"};
    // Each line ends and stays near 1 MiB, so the line bound is not reached. Without a blank line
    // they all belong to one event, and that event's size is what trips.
    data_lines.chunks.assign(40, "data: " + mebibyte + "\n");
    cases.push_back(std::move(data_lines));
    Case one_line{
        "one line without end", kOpenAi, {}, "Parse error: line longer than 16777216 bytes"};
    one_line.chunks.assign(40, mebibyte);
    // Only the first chunk has the field name and no chunk has a line break, so all 40 form a
    // single line.
    one_line.chunks.front() = "data: " + mebibyte;
    cases.push_back(std::move(one_line));
    Case text_parts{"text parts without end",
                    kGemini,
                    {},
                    "Parse error: response text longer than 16777216 bytes"};
    // Each chunk is a complete event of about 1 MiB, within the line and event bounds. Only the
    // running total of text can trip: 16 parts make exactly 16777216 bytes and the 17th goes past.
    text_parts.chunks.assign(40, gemini_text_part);
    cases.push_back(std::move(text_parts));
    Case openai_text{"text deltas without end",
                     kOpenAi,
                     {},
                     "Parse error: response text longer than 16777216 bytes"};
    // The same growth through the OpenAI mapper, which counts text against its own budget.
    openai_text.chunks.assign(40, testing::openai_text_delta(mebibyte));
    cases.push_back(std::move(openai_text));
  }
  // Two requests are made per case, so the index moves twice in each round: the oversized streams
  // are requests 0, 2, 4 and 6.
  std::size_t index = 0;
  for (auto& c : cases) {
    // The chunks are moved out to avoid copying 40 MiB, so the loop variable is not const and
    // c.chunks must not be used after this.
    auto response = ScriptedResponse::event_stream(std::move(c.chunks));
    response.ending = ScriptedResponse::Ending::HoldOpen;
    const auto items = stream_items(std::move(response), c.options);
    ASSERT_FALSE(items.empty()) << c.name;
    // Only the last item is compared, because the text cases deliver deltas before the fault.
    EXPECT_EQ(items.back(), ModelStreamItem(std::unexpected(ModelError::http(c.fault)))) << c.name;
    EXPECT_TRUE(server_.wait_for_client_disconnect(index++, 10s)) << c.name;

    // The follow-up goes through the same http_ as the dropped stream, so it shows that dropping a
    // connection leaves the shared client usable.
    const auto next =
        stream_items(ScriptedResponse::event_stream(
                         {testing::gemini_parts_chunk(json::array({{{"text", "ok"}}})) +
                          testing::gemini_finish_chunk("STOP", nullptr)}),
                     kGemini);
    ++index;
    ASSERT_FALSE(next.empty()) << c.name;
    EXPECT_EQ(next.front(), ModelStreamItem(event::TextDelta{"ok"})) << c.name;
    EXPECT_TRUE(std::holds_alternative<event::Stop>(*next.back())) << c.name;
  }
}

TEST_F(OpenAiGeminiClients, RefuseAKeyHoldingAControlCharacterBeforeSendingWithoutShowingIt) {
  // The hex escape ends at the "s", which is not a hex digit; a key continuing with a digit or a
  // letter from a to f would be drawn into the escape.
  const ProviderClient broken = client("sk-open\nai-secret", "gm-\x01secret");
  const std::pair<ModelOptions, std::string> cases[] = {
      {kOpenAi, "invalid HTTP header value for authorization"},
      {kGemini, "invalid HTTP header value for x-goog-api-key"},
  };
  for (const auto& [options, message] : cases) {
    auto result = call(broken, options);
    ASSERT_FALSE(result.has_value()) << options.model;
    EXPECT_EQ(result.error(), ModelError::http(message));
    // Both keys contain "secret", so finding that word would mean that part of the key leaked into
    // the error text.
    EXPECT_EQ(result.error().to_string().find("secret"), std::string::npos);
  }
  // Passes by running out its 100 ms: no request may arrive in that time.
  EXPECT_FALSE(server_.wait_for_requests(1, 100ms));
}

// Only one answer is queued, for OpenAI. The Gemini call must fail before it reaches the server,
// and the single recorded request confirms that it did.
TEST_F(OpenAiGeminiClients, RefuseAProviderWithoutAKeyWhileTheOtherStillWorks) {
  server_.enqueue(ScriptedResponse::event_stream({testing::openai_completed()}));
  const ProviderClient openai_only = client("sk-openai", "");

  auto refused = call(openai_only, kGemini);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), ModelError::api(401, missing_key_message(Provider::Gemini)));

  auto answered = call(openai_only, kOpenAi);
  ASSERT_TRUE(answered.has_value()) << answered.error().to_string();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/responses");
}

// The router is built before the keys are set. It shares the stores with the test, so a key must
// be read at each call: one store starts empty and the other has its key replaced.
TEST_F(OpenAiGeminiClients, SendTheKeyAsItIsAtTheTimeOfTheCall) {
  testing::TempDir data_dir;
  const auto file = data_dir.path() / "credentials.json";
  auto stored = [&](std::string config_key, std::string key) {
    // The callback holds its own copy of the path and returns a reference to that copy, which
    // stays valid as long as the callback does.
    return std::make_shared<credentials::CredentialStore>(
        std::move(config_key), std::move(key), false,
        [file]() -> const std::filesystem::path& { return file; });
  };
  auto anthropic = stored("anthropic_api_key", "");
  auto openai = stored("openai_api_key", "");
  auto gemini = stored("gemini_api_key", "gm-old");
  const ProviderClient router(credentials::CredentialStores({anthropic, openai, gemini}),
                              ProviderTable::at(server_.base_url()), http_);
  ASSERT_TRUE(openai->set("sk-set-later").has_value());
  ASSERT_TRUE(gemini->set("gm-new").has_value());
  // Queued in the order of the calls below; swapped, each provider's mapper would be given the
  // other's stream.
  server_.enqueue(ScriptedResponse::event_stream({testing::openai_completed()}));
  server_.enqueue(ScriptedResponse::event_stream({testing::gemini_finish_chunk("STOP", nullptr)}));

  ASSERT_TRUE(call(router, kOpenAi).has_value());
  ASSERT_TRUE(call(router, kGemini).has_value());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-set-later");
  EXPECT_EQ(requests[1].header("x-goog-api-key"), "gm-new");
}

}  // namespace
}  // namespace tavolen::core::model_client
