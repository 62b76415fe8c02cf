/*
 * Pins down the request JSON, the text chosen for a failed response and the HTTP request the
 * provider prepares. Bodies are mostly compared as JSON values, and as dumped text where the exact
 * spelling matters. Nothing is sent: the provider test only inspects the prepared request and
 * calls its error callback.
 */
#include "core/model_client/anthropic/anthropic_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model_client/anthropic/anthropic_provider.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

const json kEphemeral = {{"type", "ephemeral"}};

// Fixes max_tokens at 32000, the number the expected bodies repeat, and leaves thinking and
// temperature unset unless a test passes them.
ModelOptions options(std::string model, std::optional<std::string> think = std::nullopt,
                     std::optional<float> temperature = std::nullopt) {
  return ModelOptions{std::move(model), std::move(think), temperature, 32000};
}

TEST(BuildRequestBody, WithoutSystemOrToolsKeepsOnlyTheRequestWideCacheMarker) {
  const json body = build_request_body({}, {}, options("claude-opus-4-8"));
  EXPECT_EQ(body, json({{"model", "claude-opus-4-8"},
                        {"max_tokens", 32000},
                        {"stream", true},
                        {"cache_control", kEphemeral},
                        {"messages", json::array()}}));
  // The JSON library's default object sorts its keys, so the text starts with "cache_control"
  // although the builder lists "model" first. Equal inputs therefore give equal bytes.
  EXPECT_EQ(body.dump(),
            R"({"cache_control":{"type":"ephemeral"},"max_tokens":32000,"messages":[],)"
            R"("model":"claude-opus-4-8","stream":true})");
}

// The system text is present but empty, which differs from an absent one. With two tools, "read"
// must stay unmarked and "write", the last, must carry the cache marker.
TEST(BuildRequestBody, MarksTheSystemBlockAndOnlyTheLastTool) {
  ModelPrompt prompt{{Message{Role::User, {block::Text{"hello"}}}}, ""};
  const std::vector<ToolDef> tools = {{"read", "Reads", {{"type", "object"}}},
                                      {"write", "Writes", {{"type", "object"}}}};

  const json body = build_request_body(prompt, tools, options("claude-sonnet-4-6"));

  EXPECT_EQ(body["system"],
            json::array({{{"type", "text"}, {"text", ""}, {"cache_control", kEphemeral}}}))
      << "an empty system text is still sent";
  EXPECT_EQ(
      body["tools"],
      json::array(
          {{{"name", "read"}, {"description", "Reads"}, {"input_schema", {{"type", "object"}}}},
           {{"name", "write"},
            {"description", "Writes"},
            {"input_schema", {{"type", "object"}}},
            {"cache_control", kEphemeral}}}));
  EXPECT_EQ(
      body["messages"],
      json::array({{{"role", "user"}, {"content", {{{"type", "text"}, {"text", "hello"}}}}}}));
}

// Each mode word is passed through unchanged as the effort, next to the same thinking object. The
// token limit stays as given and no temperature appears, because none was set.
TEST(BuildRequestBody, ThinkModesAddAdaptiveThinkingAndEffortOnly) {
  for (const char* mode : {"low", "medium", "high", "xhigh", "max"}) {
    const json body = build_request_body({}, {}, options("claude-opus-4-8", mode));
    EXPECT_EQ(body["thinking"], json({{"type", "adaptive"}, {"display", "summarized"}})) << mode;
    EXPECT_EQ(body["output_config"], json({{"effort", mode}})) << mode;
    EXPECT_EQ(body["max_tokens"], 32000) << mode;
    EXPECT_FALSE(body.contains("temperature")) << mode;
  }
  const json plain = build_request_body({}, {}, options("claude-opus-4-8"));
  EXPECT_FALSE(plain.contains("thinking"));
  EXPECT_FALSE(plain.contains("output_config"));
}

// A float is widened to double before it is written, so 0.7f shows its nearest float value instead
// of 0.7. The comparison uses dumped text because JSON values would treat 1 and 1.0 as equal. JSON
// has no NaN or infinity, hence null.
TEST(BuildRequestBody, WidensTheTemperatureAndWritesNonFiniteAsNull) {
  struct Case {
    float temperature;
    std::string written;
  };
  const Case cases[] = {
      {0.7f, "0.699999988079071"},
      {1.0f, "1.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    const json body = build_request_body({}, {}, options("m", std::nullopt, c.temperature));
    EXPECT_EQ(body.at("temperature").dump(), c.written);
  }
}

// A message counts only when it is a non-empty string: "" and 42 both fall back to the whole body,
// as does an "error" that is itself a string. The timeout row keeps its surrounding white space,
// while U+3000, the ideographic space, counts as blank like ASCII white space.
TEST(ApiErrorMessage, PrefersTheErrorMessageThenTheBodyThenAPlaceholder) {
  const std::pair<std::string_view, std::string> cases[] = {
      {R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})",
       "Slow down"},
      {R"({"error":{"message":""}})", R"({"error":{"message":""}})"},
      {R"({"error":{"message":42}})", R"({"error":{"message":42}})"},
      {R"({"error":"flat"})", R"({"error":"flat"})"},
      {" upstream timeout \n", " upstream timeout \n"},
      {"   \n\t", "no response body"},
      {"\u3000", "no response body"},
      {"", "no response body"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(anthropic::api_error_message(body), message) << body;
  }
}

TEST(AnthropicProvider, PreparesAPostWithHeadersInOrderAndTheCompactBody) {
  // The trailing slash must not turn into a double slash in the URL checked below.
  const AnthropicProvider client("http://127.0.0.1:9/");
  ModelPrompt prompt{{Message{Role::User, {block::Text{"caf\xc3\xa9 \xff"}}}}, std::nullopt};

  const PreparedModelRequest request =
      client.stream("sk-test", prompt, {}, options("claude-opus-4-8"));

  EXPECT_EQ(request.http.method, "POST");
  EXPECT_EQ(request.http.url, "http://127.0.0.1:9/v1/messages");
  using Header = std::pair<std::string, std::string>;
  // Comparing vectors of pairs checks the order of the headers as well as their values.
  EXPECT_EQ(request.http.headers, (std::vector<Header>{{"x-api-key", "sk-test"},
                                                       {"anthropic-version", "2023-06-01"},
                                                       {"content-type", "application/json"},
                                                       {"accept", "text/event-stream"}}));
  // dump() throws on invalid UTF-8 by default, so the expected body is built from text in which
  // the stray FF byte is already U+FFFD; the valid bytes C3 A9 stay as they are.
  const ModelPrompt replaced{{Message{Role::User, {block::Text{"caf\xc3\xa9 \uFFFD"}}}},
                             std::nullopt};
  EXPECT_EQ(request.http.body, build_request_body(replaced, {}, options("claude-opus-4-8")).dump())
      << "compact JSON; invalid UTF-8 is replaced, not a failure";
  EXPECT_EQ(request.error_message(""), "no response body");
}

}  // namespace
}  // namespace tavolen::core::model_client
