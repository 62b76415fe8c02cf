/*
 * Pins the fixed tables and wordings that the model client relies on. The model tests check the
 * table row by row, then the defaults for ids outside it. The remaining tests feed lists of inputs
 * to provider names, think modes, stop reasons and error texts, including near misses that must
 * not match.
 */
#include "core/model_client/model_table.h"

#include <gtest/gtest.h>

#include "core/model_client/model_error.h"
#include "core/model_client/model_event.h"

namespace tavolen::core::model_client {
namespace {

TEST(ModelTable, RoutesEveryKnownModelToItsProvider) {
  struct Case {
    std::string_view id;
    Provider provider;
    bool thinks;
  };
  const Case cases[] = {
      {"claude-opus-4-8", Provider::Anthropic, true},
      {"claude-sonnet-4-6", Provider::Anthropic, true},
      {"claude-haiku-4-5-20251001", Provider::Anthropic, false},
      {"claude-fable-5", Provider::Anthropic, true},
      {"gpt-5.5", Provider::OpenAi, true},
      {"gpt-5.4-mini", Provider::OpenAi, false},
      {"gemini-3.1-pro-preview", Provider::Gemini, true},
      {"gemini-3.5-flash", Provider::Gemini, true},
  };
  // ASSERT stops the test here on a mismatch, since the loop indexes both arrays with one counter.
  // It also makes a row added to MODELS fail until it is listed above.
  ASSERT_EQ(std::size(cases), MODELS.size());
  for (std::size_t i = 0; i < MODELS.size(); ++i) {
    EXPECT_EQ(MODELS[i].id, cases[i].id) << "table order";
    EXPECT_EQ(provider_for(cases[i].id), cases[i].provider) << cases[i].id;
    EXPECT_EQ(model_thinks(cases[i].id), cases[i].thinks) << cases[i].id;
  }
}

TEST(ModelTable, MatchesIdsExactlyAndSendsUnknownOnesToAnthropic) {
  // Near misses by case, emptiness, leading space and trailing space, then a plain unknown id. The
  // lower-case "gpt-5.4-mini" is an OpenAi row that does not think, so a lookup that ignored case
  // would fail both checks below.
  const std::string_view unknown[] = {"GPT-5.4-MINI", "", " gpt-5.5", "gemini-3.5-flash ",
                                      "claude-opus-5"};
  for (auto id : unknown) {
    EXPECT_EQ(provider_for(id), Provider::Anthropic) << "'" << id << "'";
    EXPECT_TRUE(model_thinks(id)) << "'" << id << "'";
  }
}

TEST(ModelTable, NamesProviders) {
  EXPECT_EQ(provider_name(Provider::Anthropic), "anthropic");
  EXPECT_EQ(provider_name(Provider::OpenAi), "openai");
  EXPECT_EQ(provider_name(Provider::Gemini), "gemini");
}

TEST(NormalizeThinkMode, KeepsTheSixModesAndMakesEverythingElseHigh) {
  // "Medium", " low" and "max " show that neither case nor spaces are forgiven: each becomes
  // "high", not the mode it resembles.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"off", "off"},     {"low", "low"},   {"medium", "medium"}, {"high", "high"},
      {"xhigh", "xhigh"}, {"max", "max"},   {"Medium", "high"},   {"", "high"},
      {" low", "high"},   {"max ", "high"}, {"minimal", "high"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_think_mode(in), out) << "'" << in << "'";
}

TEST(StopReasonFromWire, MapsTheFourWordsAndKeepsOthers) {
  using Kind = StopReason::Kind;
  // The four known words leave the text empty, while Other carries the word as received.
  // "END_TURN" therefore stays Other, and an empty word gives Other with empty text.
  const std::pair<std::string_view, StopReason> cases[] = {
      {"end_turn", {Kind::EndTurn, ""}},
      {"max_tokens", {Kind::MaxTokens, ""}},
      {"stop_sequence", {Kind::StopSequence, ""}},
      {"tool_use", {Kind::ToolUse, ""}},
      {"refusal", {Kind::Other, "refusal"}},
      {"END_TURN", {Kind::Other, "END_TURN"}},
      {"", {Kind::Other, ""}},
  };
  for (const auto& [word, reason] : cases) EXPECT_EQ(StopReason::from_wire(word), reason) << word;
}

TEST(ModelErrorDisplay, ShowsEachKindWithItsText) {
  // An api error with no text still keeps its colon and trailing space.
  const std::pair<ModelError, std::string> cases[] = {
      {ModelError::http("connection refused"), "http error: connection refused"},
      {ModelError::decode("bad body"), "failed to decode response: bad body"},
      {ModelError::api(429, "rate limited"), "api error (status 429): rate limited"},
      {ModelError::api(401, ""), "api error (status 401): "},
      {ModelError::stream_ended(), "stream ended unexpectedly"},
      {ModelError::canceled(), "request canceled"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

}  // namespace
}  // namespace tavolen::core::model_client
