/*
 * Checks the request builder, the schema narrowing and the error message reader by comparing their
 * results with expected values written out in tables. The request cases run as one parameterized
 * test, with small helpers that build options, parts and messages so that each case shows mainly
 * what sets it apart. The remaining tests loop over local tables and attach the input to each
 * failed check. All of it works on values in memory, with no network involved.
 */
#include "core/model_client/gemini/gemini_request.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// The default token limit of 32000 matches the default in gemini_base_body, so change the two
// together. The model name does not show up in any expected body, because the request carries it
// in the URL.
ModelOptions gemini_options(std::optional<std::string> think = std::nullopt,
                            std::optional<float> temperature = std::nullopt,
                            std::uint32_t max_tokens = 32000) {
  return ModelOptions{"gemini-3.5-flash", std::move(think), temperature, max_tokens};
}

// The smallest body the builder produces: both keys are present even for an empty prompt, with no
// system text, tools, temperature or thinking.
json gemini_base_body(json contents, json generation = {{"maxOutputTokens", 32000}}) {
  return {{"contents", std::move(contents)}, {"generationConfig", std::move(generation)}};
}

// Merges at the top level only: a key in extra replaces the whole value of the same key in body.
// It is therefore suited to adding "tools" or "systemInstruction"; a changed generation config
// goes through gemini_base_body instead.
json gemini_with(json body, const json& extra) {
  body.update(extra);
  return body;
}

json text_part(std::string text) { return {{"text", std::move(text)}}; }

// Takes the role as it appears on the wire, "user" or "model", not the Role of the prompt.
json content(std::string role, json parts) {
  return {{"role", std::move(role)}, {"parts", std::move(parts)}};
}

// The flag decides whether the expected response text sits under "error" or "result".
block::ToolResult gemini_result(std::string id, std::vector<ContentBlock> content,
                                bool is_error = false) {
  return block::ToolResult{std::move(id), std::move(content), is_error};
}

// One row of the table: the three arguments of build_gemini_body and the body they must give. The
// name also becomes part of the test's name, so two rows must still differ once their punctuation
// and spaces have turned into underscores.
struct GeminiBodyCase {
  const char* name;
  ModelPrompt prompt;
  std::vector<ToolDef> tools;
  ModelOptions options;
  json body;
};

class GeminiBody : public ::testing::TestWithParam<GeminiBodyCase> {};

// Compares the complete JSON, so an unexpected extra key fails the test just as a missing one
// does. Key order plays no part.
TEST_P(GeminiBody, IsBuiltWhole) {
  const auto& c = GetParam();
  EXPECT_EQ(build_gemini_body(c.prompt, c.tools, c.options), c.body);
}

// nlohmann reads a braced list as an object when every item is a pair that starts with a string,
// so lists of messages, parts and declarations are spelled with json::array. In the results case,
// "t1" and "t2" are answered as "read" and "list", while "t9" has no call and keeps its id as the
// name, with an empty result. The temperature 0.25 is exact in binary, so the float and the
// expected double are equal without rounding.
INSTANTIATE_TEST_SUITE_P(
    Requests, GeminiBody,
    ::testing::Values(
        GeminiBodyCase{"empty prompt", {}, {}, gemini_options(), gemini_base_body(json::array())},
        GeminiBodyCase{
            "system text, even empty, and max tokens",
            {{}, ""},
            {},
            gemini_options(std::nullopt, std::nullopt, 5),
            gemini_with(gemini_base_body(json::array(), {{"maxOutputTokens", 5}}),
                        {{"systemInstruction", {{"parts", json::array({text_part("")})}}}})},
        GeminiBodyCase{
            "the assistant speaks as the model; thinking-only messages are left out",
            {{Message{Role::User, {block::Text{"Hi"}, block::Text{"there"}}},
              Message{Role::Assistant, {block::Thinking{"hmm", "s"}}},
              Message{Role::Assistant, {block::RedactedThinking{"r"}, block::Text{"Hello"}}}}},
            {},
            gemini_options(),
            gemini_base_body(
                json::array({content("user", json::array({text_part("Hi"), text_part("there")})),
                             content("model", json::array({text_part("Hello")}))}))},
        GeminiBodyCase{"images go inline",
                       {{Message{Role::User,
                                 {block::Image{ImageSource::base64("image/png", "iVBOR")},
                                  block::Text{"what is it?"}}}}},
                       {},
                       gemini_options(),
                       gemini_base_body(json::array({content(
                           "user", json::array({{{"inlineData",
                                                  {{"mimeType", "image/png"}, {"data", "iVBOR"}}}},
                                                text_part("what is it?")}))}))},
        GeminiBodyCase{
            "results are answered under the name of their call",
            {{Message{Role::Assistant,
                      {block::ToolUse{"t1", "read", {{"path", "a"}}},
                       block::ToolUse{"t2", "list", json::object()}}},
              Message{
                  Role::User,
                  {gemini_result("t1", {block::Text{"a"},
                                        block::Image{ImageSource::base64("image/png", "x")},
                                        block::Text{"b"}}),
                   gemini_result("t2", {block::Text{"denied"}}, true), gemini_result("t9", {})}}}},
            {},
            gemini_options(),
            gemini_base_body(json::array(
                {content("model",
                         json::array(
                             {{{"functionCall", {{"name", "read"}, {"args", {{"path", "a"}}}}}},
                              {{"functionCall", {{"name", "list"}, {"args", json::object()}}}}})),
                 content("user",
                         json::array({{{"functionResponse",
                                        {{"name", "read"}, {"response", {{"result", "a\nb"}}}}}},
                                      {{"functionResponse",
                                        {{"name", "list"}, {"response", {{"error", "denied"}}}}}},
                                      {{"functionResponse",
                                        {{"name", "t9"}, {"response", {{"result", ""}}}}}}}))}))},
        GeminiBodyCase{
            "a call earlier in the same message names its result; a later one replaces it",
            {{Message{Role::User,
                      {block::ToolUse{"t", "first", nullptr}, block::ToolUse{"t", "second", 1},
                       gemini_result("t", {block::Text{"ok"}})}}}},
            {},
            gemini_options(),
            gemini_base_body(json::array({content(
                "user",
                json::array({{{"functionCall", {{"name", "first"}, {"args", nullptr}}}},
                             {{"functionCall", {{"name", "second"}, {"args", 1}}}},
                             {{"functionResponse",
                               {{"name", "second"}, {"response", {{"result", "ok"}}}}}}}))}))},
        GeminiBodyCase{
            "tools are declared with narrowed schemas",
            {},
            {{"read",
              "Reads",
              {{"type", "object"},
               {"additionalProperties", false},
               {"properties", {{"path", {{"type", {"string", "null"}}}}}},
               {"required", {"path"}}}}},
            gemini_options(),
            gemini_with(
                gemini_base_body(json::array()),
                {{"tools",
                  json::array(
                      {{{"functionDeclarations",
                         json::array({{{"name", "read"},
                                       {"description", "Reads"},
                                       {"parameters",
                                        {{"type", "object"},
                                         {"properties",
                                          {{"path", {{"type", "string"}, {"nullable", true}}}}},
                                         {"required", {"path"}}}}}})}}})}})},
        GeminiBodyCase{"thinking budget and temperature",
                       {},
                       {},
                       gemini_options("medium", 0.25f),
                       gemini_base_body(json::array(),
                                        {{"maxOutputTokens", 32000},
                                         {"temperature", 0.25},
                                         {"thinkingConfig",
                                          {{"thinkingBudget", 8192}, {"includeThoughts", true}}}})},
        GeminiBodyCase{"a temperature that is not finite is written as null; off sends no thinking",
                       {},
                       {},
                       gemini_options("off", std::numeric_limits<float>::quiet_NaN()),
                       gemini_base_body(json::array(),
                                        {{"maxOutputTokens", 32000}, {"temperature", nullptr}})}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "images go
      // inline" becomes "images_go_inline".
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast matters because std::isalnum is undefined for negative values other than EOF,
        // which a plain char can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Covers the three named budgets and the fallback. "High" with a capital gets -1 rather than
// 16384, which pins down that modes are compared case-sensitively.
TEST(GeminiBody, GivesEveryThinkModeItsBudget) {
  const std::pair<const char*, int> cases[] = {{"low", 2048}, {"medium", 8192}, {"high", 16384},
                                               {"xhigh", -1}, {"max", -1},      {"High", -1}};
  for (const auto& [mode, budget] : cases) {
    const json body = build_gemini_body({}, {}, gemini_options(mode));
    EXPECT_EQ(body["generationConfig"]["thinkingConfig"],
              json({{"thinkingBudget", budget}, {"includeThoughts", true}}))
        << mode;
  }
  // With no think mode at all the config is absent, the same outcome as "off" in the table above.
  // Since at() throws on a missing key, the check cannot pass merely because "generationConfig" is
  // gone.
  EXPECT_FALSE(build_gemini_body({}, {}, gemini_options())
                   .at("generationConfig")
                   .contains("thinkingConfig"));
}

// Both sides are parsed before they are compared, so spacing and key order in the literals do not
// matter.
TEST(GeminiSchema, NarrowsToWhatGeminiAccepts) {
  struct Case {
    const char* schema;
    const char* narrowed;
  };
  // The type rows show that the first element other than "null" wins whatever its kind:
  // ["null",3,"string"] gives 3 and "nullable" true. With ["integer","string"] there is no "null",
  // so the given "nullable" false survives. An "anyOf" of one and a "oneOf" of one merge into two
  // alternatives, in that order, while a "oneOf" that is not an array vanishes. The array under
  // "items" keeps its "const", because only objects are narrowed.
  const Case cases[] = {
      {R"({"type":["string","null"],"additionalProperties":false})",
       R"({"nullable":true,"type":"string"})"},
      {R"({"type":["null"]})", R"({"nullable":true,"type":"string"})"},
      {R"({"type":["null",3,"string"]})", R"({"nullable":true,"type":3})"},
      {R"({"type":["integer","string"],"nullable":false})",
       R"({"nullable":false,"type":"integer"})"},
      {R"({"type":7})", R"({"type":7})"},
      {R"({"anyOf":[{"type":"string","const":"a"}],"oneOf":[{"type":["number","null"]}]})",
       R"({"anyOf":[{"type":"string"},{"nullable":true,"type":"number"}]})"},
      {R"({"oneOf":"x"})", R"({})"},
      {R"({"anyOf":"x","oneOf":[{"title":"t"}]})", R"({"anyOf":[{"title":"t"}]})"},
      {R"({"properties":{"p":{"type":"integer","const":3}}})",
       R"({"properties":{"p":{"type":"integer"}}})"},
      {R"({"properties":[{"type":"integer"}]})", R"({})"},
      {R"({"items":{"type":"array","items":{"$ref":"#/x","minimum":1}}})",
       R"({"items":{"type":"array","items":{"minimum":1}}})"},
      {R"({"items":[{"const":1}]})", R"({"items":[{"const":1}]})"},
      {R"({"enum":["a"],"title":"T","format":"f","default":1,"example":2,"minimum":0,)"
       R"("maximum":9,"pattern":"p","required":["a"],"minItems":1,"maxItems":2,"minLength":1,)"
       R"("maxLength":3,"description":"d","minProperties":0,"maxProperties":4,)"
       R"("propertyOrdering":["a"],"$schema":"s","examples":[1],"not":{}})",
       R"({"enum":["a"],"title":"T","format":"f","default":1,"example":2,"minimum":0,)"
       R"("maximum":9,"pattern":"p","required":["a"],"minItems":1,"maxItems":2,"minLength":1,)"
       R"("maxLength":3,"description":"d","minProperties":0,"maxProperties":4,)"
       R"("propertyOrdering":["a"]})"},
      {R"("text")", R"("text")"},
      {R"([{"const":1}])", R"([{"const":1}])"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_gemini_schema(json::parse(c.schema)), json::parse(c.narrowed)) << c.schema;
  }
}

// Goes through the fallbacks in turn: a message in the expected place, then the raw body, then the
// fixed text.
TEST(GeminiErrorMessage, ReadsTheProvidersMessageElseTheBody) {
  // An empty message counts as none, so that body is returned whole. An error wrapped in an array
  // is not searched either, since the lookup starts from an object's "error" key. Whitespace alone
  // is treated like an empty body.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"error":{"code":400,"message":"bad key","status":"INVALID_ARGUMENT"}})", "bad key"},
      {R"({"error":{"message":""}})", R"({"error":{"message":""}})"},
      {R"([{"error":{"message":"in a list"}}])", R"([{"error":{"message":"in a list"}}])"},
      {"oops", "oops"},
      {" \n\t ", "no response body"},
      {"", "no response body"},
  };
  for (const auto& [body, message] : cases) {
    EXPECT_EQ(gemini::api_error_message(body), message) << body;
  }
}

}  // namespace
}  // namespace tavolen::core::model_client
