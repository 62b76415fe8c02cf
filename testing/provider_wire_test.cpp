/*
 * Checks the text that the provider builders produce. The framing tests compare exact strings, the
 * recorded turns are checked at their ends, and the error bodies are parsed back into JSON.
 */
#include "testing/provider_wire.h"

#include <gtest/gtest.h>

namespace tavolen::testing {
namespace {

using nlohmann::json;

TEST(ProviderWire, OpenAiEventsAreNamedAfterTheirType) {
  // Keys are expected in alphabetical order, "delta" before "type", because nlohmann::json keeps
  // objects in a sorted map.
  EXPECT_EQ(openai_event({{"type", "response.output_text.delta"}, {"delta", "a"}}),
            "event: response.output_text.delta\n"
            "data: {\"delta\":\"a\",\"type\":\"response.output_text.delta\"}\n\n");
}

TEST(ProviderWire, GeminiChunksAreUnnamedAndEndInCrLf) {
  EXPECT_EQ(gemini_chunk({{"candidates", json::array()}}), "data: {\"candidates\":[]}\r\n\r\n");
}

TEST(ProviderWire, RecordedAnswersEndWithTheProvidersEndEvent) {
  const std::string openai = openai_recorded_turn();
  EXPECT_NE(openai.rfind("\"type\":\"response.completed\""), std::string::npos);
  EXPECT_TRUE(openai.ends_with("data: [DONE]\n\n"));

  const std::string gemini = gemini_recorded_turn();
  const auto last = gemini.rfind("data: ");
  ASSERT_NE(last, std::string::npos);
  // Skipping the 6 characters of "data: " leaves the JSON and its line ends, which the parser
  // accepts as whitespace.
  const json finish = json::parse(gemini.substr(last + 6));
  EXPECT_EQ(finish["candidates"][0]["finishReason"], "STOP");
  EXPECT_EQ(finish["usageMetadata"]["promptTokenCount"], 1200);
}

TEST(ProviderWire, ErrorBodiesCarryTheMessageWhereEachProviderPutsIt) {
  const json openai = json::parse(openai_error_body("bad key", "invalid_request_error", "k"));
  EXPECT_EQ(openai["error"]["message"], "bad key");
  EXPECT_EQ(openai["error"]["type"], "invalid_request_error");
  EXPECT_TRUE(openai["error"]["param"].is_null());

  const json gemini = json::parse(gemini_error_body(429, "quota", "RESOURCE_EXHAUSTED"));
  // Comparing whole values ignores the indentation and also catches an extra field.
  EXPECT_EQ(
      gemini,
      json({{"error", {{"code", 429}, {"message", "quota"}, {"status", "RESOURCE_EXHAUSTED"}}}}));
}

}  // namespace
}  // namespace tavolen::testing
