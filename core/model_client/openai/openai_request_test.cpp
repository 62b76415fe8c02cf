/*
 * Compares whole request bodies with expected JSON trees. A table of prompts, tools and options
 * runs through build_openai_body, with the expected side assembled from the members common to
 * every body plus the extras of the case. Two further tests cover the effort mapping and details
 * that show in the written text.
 */
#include "core/model_client/openai/openai_request.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// Without arguments, think mode and temperature are unset, so they add no members to the body. The
// limit of 32000 matches the default of base_body; a case that passes another one has to give it
// on both sides, as the one with 77 does.
ModelOptions options(std::optional<std::string> think = std::nullopt,
                     std::optional<float> temperature = std::nullopt,
                     std::uint32_t max_tokens = 32000) {
  return ModelOptions{"gpt-5.5", std::move(think), temperature, max_tokens};
}

// The members every body has, with the given input items.
json base_body(json input, std::uint32_t max_tokens = 32000) {
  return {{"model", "gpt-5.5"},
          {"stream", true},
          {"max_output_tokens", max_tokens},
          {"store", false},
          {"input", std::move(input)}};
}

// update replaces members of the same name and adds the others; taking the body by value leaves
// the caller's tree alone.
json with(json body, const json& extra) {
  body.update(extra);
  return body;
}

// The data is passed through as text, so a short piece that is no complete image is enough. Two
// media types show that each image keeps its own.
const ImageSource kPng = ImageSource::base64("image/png", "iVBORw0K");
const ImageSource kJpeg = ImageSource::base64("image/jpeg", "/9j/4AAQ");

block::ToolResult result(std::string id, std::vector<ContentBlock> content, bool is_error = false) {
  return block::ToolResult{std::move(id), std::move(content), is_error};
}

// The name also ends up in the test's name, and body is the complete expected request, not just
// the members of interest.
struct BodyCase {
  const char* name;
  ModelPrompt prompt;
  std::vector<ToolDef> tools;
  ModelOptions options;
  json body;
};

class OpenAiBody : public ::testing::TestWithParam<BodyCase> {};

// Equality of the whole tree catches an unexpected member as well as a wrong one. Member order
// does not count, since json objects are kept sorted by key, but the order of input items does.
TEST_P(OpenAiBody, IsBuiltWhole) {
  const auto& c = GetParam();
  EXPECT_EQ(build_openai_body(c.prompt, c.tools, c.options), c.body);
}

// An empty initialiser for the prompt leaves the system text unset, so no "instructions" member is
// expected, while {{}, ""} sets it to an empty text that is sent. Texts of a message join directly
// ("a" and "b" give "ab"), but texts inside a tool result are joined by a line break ("x\ny"). An
// image placed before the texts still comes out after them. The temperature 0.5 is exact as a
// float, so it can be compared with a double literal.
INSTANTIATE_TEST_SUITE_P(
    Requests, OpenAiBody,
    ::testing::Values(
        BodyCase{"empty prompt", {}, {}, options(), base_body(json::array())},
        BodyCase{"empty system text is still sent",
                 {{}, ""},
                 {},
                 options(),
                 with(base_body(json::array()), {{"instructions", ""}})},
        BodyCase{"system text and max tokens",
                 {{Message{Role::User, {block::Text{"Hi"}}}}, "Be brief."},
                 {},
                 options(std::nullopt, std::nullopt, 77),
                 with(base_body(json::array({{{"role", "user"}, {"content", "Hi"}}}), 77),
                      {{"instructions", "Be brief."}})},
        BodyCase{"texts of one message are joined without a separator",
                 {{Message{Role::User, {block::Text{"a"}, block::Text{"b"}}}}},
                 {},
                 options(),
                 base_body(json::array({{{"role", "user"}, {"content", "ab"}}}))},
        BodyCase{"images make the content a list of parts, text first",
                 {{Message{Role::User,
                           {block::Image{kPng}, block::Text{"a"}, block::Text{"b"},
                            block::Image{kJpeg}}}}},
                 {},
                 options(),
                 base_body(json::array(
                     {{{"role", "user"},
                       {"content",
                        {{{"type", "input_text"}, {"text", "ab"}},
                         {{"type", "input_image"}, {"image_url", "data:image/png;base64,iVBORw0K"}},
                         {{"type", "input_image"},
                          {"image_url", "data:image/jpeg;base64,/9j/4AAQ"}}}}}}))},
        BodyCase{"an image alone has no text part",
                 {{Message{Role::User, {block::Image{kPng}}}}},
                 {},
                 options(),
                 base_body(json::array({{{"role", "user"},
                                         {"content",
                                          {{{"type", "input_image"},
                                            {"image_url", "data:image/png;base64,iVBORw0K"}}}}}}))},
        BodyCase{"the assistant's text comes before its call, thinking is dropped",
                 {{Message{Role::Assistant,
                           {block::Thinking{"hmm", "sig"}, block::ToolUse{"c1", "f", {{"x", 1}}},
                            block::Text{"Looking."}, block::RedactedThinking{"r"}}}}},
                 {},
                 options(),
                 base_body(json::array({{{"role", "assistant"}, {"content", "Looking."}},
                                        {{"type", "function_call"},
                                         {"call_id", "c1"},
                                         {"name", "f"},
                                         {"arguments", "{\"x\":1}"}}}))},
        BodyCase{"a message of only thinking gives no item",
                 {{Message{Role::Assistant, {block::Thinking{"hmm", ""}}}}},
                 {},
                 options(),
                 base_body(json::array())},
        BodyCase{
            "tool results: joined texts, error forms and images",
            {{Message{
                Role::User,
                {result("c1", {block::Text{"x"}, block::Text{"y"}}),
                 result("c2", {block::Text{"x"}, block::Text{"y"}}, true), result("c3", {}, true),
                 result("c4", {block::Text{"see"}, block::Image{kPng}}),
                 result("c5", {block::Image{kJpeg}}, false)}}}},
            {},
            options(),
            base_body(json::array(
                {{{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "x\ny"}},
                 {{"type", "function_call_output"}, {"call_id", "c2"}, {"output", "Error: x\ny"}},
                 {{"type", "function_call_output"}, {"call_id", "c3"}, {"output", "Error"}},
                 {{"type", "function_call_output"},
                  {"call_id", "c4"},
                  {"output",
                   {{{"type", "input_text"}, {"text", "see"}},
                    {{"type", "input_image"}, {"image_url", "data:image/png;base64,iVBORw0K"}}}}},
                 {{"type", "function_call_output"},
                  {"call_id", "c5"},
                  {"output",
                   {{{"type", "input_image"},
                     {"image_url", "data:image/jpeg;base64,/9j/4AAQ"}}}}}}))},
        BodyCase{"tools keep their schema unchanged",
                 {},
                 {{"read", "Reads", {{"type", "object"}, {"additionalProperties", false}}},
                  {"write", "Writes", {{"type", "object"}}}},
                 options(),
                 with(base_body(json::array()),
                      {{"tools",
                        {{{"type", "function"},
                          {"name", "read"},
                          {"description", "Reads"},
                          {"parameters", {{"type", "object"}, {"additionalProperties", false}}}},
                         {{"type", "function"},
                          {"name", "write"},
                          {"description", "Writes"},
                          {"parameters", {{"type", "object"}}}}}}})},
        BodyCase{"think mode and temperature",
                 {},
                 {},
                 options("medium", 0.5f),
                 with(base_body(json::array()),
                      {{"reasoning", {{"effort", "medium"}, {"summary", "auto"}}},
                       {"temperature", 0.5}})},
        BodyCase{"a temperature that is not finite is written as null",
                 {},
                 {},
                 options(std::nullopt, std::numeric_limits<float>::infinity()),
                 with(base_body(json::array()), {{"temperature", nullptr}})}),
    [](const auto& info) {
      // The test name may hold just letters, digits and underscores, so "empty prompt" becomes
      // "empty_prompt". Two names that differ only in punctuation would collide.
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast keeps isalnum defined for a char with a negative value.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(OpenAiBody, MapsEveryThinkModeToAnEffort) {
  // Even "off" gives "high": a set think mode asks for reasoning whatever its text, and leaving it
  // unset is the way to send no reasoning member.
  const std::pair<const char*, const char*> cases[] = {{"low", "low"},   {"medium", "medium"},
                                                       {"high", "high"}, {"xhigh", "high"},
                                                       {"max", "high"},  {"off", "high"}};
  for (const auto& [mode, effort] : cases) {
    const json body = build_openai_body({}, {}, options(mode));
    EXPECT_EQ(body["reasoning"], json({{"effort", effort}, {"summary", "auto"}})) << mode;
  }
  EXPECT_FALSE(build_openai_body({}, {}, options()).contains("reasoning"));
}

TEST(OpenAiBody, WritesTheWidenedTemperatureAndCompactArguments) {
  // The keys go in as b, a and come out as a, b, because json objects sort their members.
  ModelPrompt prompt{
      {Message{Role::Assistant, {block::ToolUse{"c", "f", {{"b", {1, 2}}, {"a", "\u00e9"}}}}}}};
  // 0.7f is not exact: widened to double it is about 0.699999988, and the written text shows those
  // digits. A rounding to 0.7 on the way would make the search fail.
  const std::string text = build_openai_body(prompt, {}, options(std::nullopt, 0.7f)).dump();
  EXPECT_NE(text.find("\"temperature\":0.699999988079071"), std::string::npos) << text;
  const json body = json::parse(text);
  // The arguments are still one string after the body is parsed, with the accented letter
  // unescaped inside it.
  EXPECT_EQ(body["input"][0]["arguments"], "{\"a\":\"\u00e9\",\"b\":[1,2]}");
}

}  // namespace
}  // namespace tavolen::core::model_client
