/*
 * Checks the JSON request bodies built for Gemini and OpenAI, and with them Gemini's schema
 * narrowing and its reading of error bodies. A table row holds a prompt, tools, options and the
 * body expected from them; for_provider pairs the rows with one builder, and googletest runs the
 * RequestBody test once for each pair. The expected bodies grow from a base body that small
 * helpers extend, so a row shows mainly what its own input adds. The think modes, the number
 * format and the schema rules have separate tests, which call the functions directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/model_client/gemini/gemini_request.h"
#include "core/model_client/openai/openai_request.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// A provider's request body, built from the prompt, the tools and the options.
using BuildBody = json (*)(const ModelPrompt&, const std::vector<ToolDef>&, const ModelOptions&);

// One row of a table. An empty `{}` as the prompt means no messages and no system text, which
// differs from `{{}, ""}`: there the system text is present but empty, and both providers still
// send it.
struct BodyCase {
  const char* name;
  ModelPrompt prompt;
  std::vector<ToolDef> tools;
  ModelOptions options;
  // The complete expected body. A member that the builder adds beyond these fails the row just as
  // a missing one does.
  json body;
};

struct ProviderBodyCase {
  BuildBody build;
  BodyCase body_case;
};

// Attaches the same builder to each row, so that a table names it once. The rows are copied
// because the elements of an initializer_list are const and live no longer than the call's
// argument.
std::vector<ProviderBodyCase> for_provider(BuildBody build, std::initializer_list<BodyCase> cases) {
  std::vector<ProviderBodyCase> all;
  for (const auto& c : cases) all.push_back({build, c});
  return all;
}

// Turns a row's name into one googletest accepts, since spaces and punctuation are not allowed
// there: "images go inline" becomes "images_go_inline". Names must stay unique within a table
// after this, so two rows may not differ in punctuation alone.
std::string case_name(const ::testing::TestParamInfo<ProviderBodyCase>& info) {
  std::string name = info.param.body_case.name;
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII; the cast keeps the argument in range.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Each provider's table runs through this one test with its own builder.
class RequestBody : public ::testing::TestWithParam<ProviderBodyCase> {};

TEST_P(RequestBody, IsBuiltWhole) {
  const auto& [build, c] = GetParam();
  EXPECT_EQ(build(c.prompt, c.tools, c.options), c.body);
}

// Gemini.
ModelOptions gemini_options(std::optional<std::string> think = std::nullopt,
                            std::optional<float> temperature = std::nullopt,
                            std::uint32_t max_tokens = 32000) {
  // The defaults match gemini_base_body: with no think mode and no temperature, the 32000 tokens
  // are the one generation setting expected. A row that passes another limit must expect it too,
  // as the one with 5 does.
  return ModelOptions{"gemini-3.5-flash", std::move(think), temperature, max_tokens};
}

// A `generation` that is passed replaces the default object whole, so rows that add a temperature
// or a thinking budget repeat maxOutputTokens.
json gemini_base_body(json contents, json generation = {{"maxOutputTokens", 32000}}) {
  return {{"contents", std::move(contents)}, {"generationConfig", std::move(generation)}};
}

// update works on top-level members and does not merge nested objects. It suits new members such
// as "tools" or "systemInstruction"; a "generationConfig" in `extra` would wipe out the one in the
// base body.
json gemini_with(json body, const json& extra) {
  body.update(extra);
  return body;
}

json text_part(std::string text) { return {{"text", std::move(text)}}; }

// Callers build `parts` with json::array on purpose. In a bare brace list, nlohmann reads elements
// that are pairs starting with a string as the members of an object, so a list could silently turn
// into one.
json content(std::string role, json parts) {
  return {{"role", std::move(role)}, {"parts", std::move(parts)}};
}

// The id ties a result to its call: Gemini's body carries the function's name instead, which the
// builder has to find through the id.
block::ToolResult gemini_result(std::string id, std::vector<ContentBlock> content,
                                bool is_error = false) {
  return block::ToolResult{std::move(id), std::move(content), is_error};
}

// In the results row, t1 and t2 are found among the assistant's calls and answered as "read" and
// "list", while t9 has no call, so the id itself serves as the name. The texts of t1 are joined
// with a newline to "a\nb" and its image is left out; the failed t2 puts its text under "error"
// instead of "result". When an id occurs twice, the latest call before the result wins, hence
// "second". The temperature 0.25 is exact in both float and double, so it compares equal after
// widening.
INSTANTIATE_TEST_SUITE_P(
    Gemini, RequestBody,
    ::testing::ValuesIn(for_provider(
        &build_gemini_body,
        {BodyCase{"empty prompt", {}, {}, gemini_options(), gemini_base_body(json::array())},
         BodyCase{"system text, even empty, and max tokens",
                  {{}, ""},
                  {},
                  gemini_options(std::nullopt, std::nullopt, 5),
                  gemini_with(gemini_base_body(json::array(), {{"maxOutputTokens", 5}}),
                              {{"systemInstruction", {{"parts", json::array({text_part("")})}}}})},
         BodyCase{
             "the assistant speaks as the model; thinking-only messages are left out",
             {{Message{Role::User, {block::Text{"Hi"}, block::Text{"there"}}},
               Message{Role::Assistant, {block::Thinking{"hmm", "s"}}},
               Message{Role::Assistant, {block::RedactedThinking{"r"}, block::Text{"Hello"}}}}},
             {},
             gemini_options(),
             gemini_base_body(
                 json::array({content("user", json::array({text_part("Hi"), text_part("there")})),
                              content("model", json::array({text_part("Hello")}))}))},
         BodyCase{"images go inline",
                  {{Message{Role::User,
                            {block::Image{ImageSource::base64("image/png", "iVBOR")},
                             block::Text{"what is it?"}}}}},
                  {},
                  gemini_options(),
                  gemini_base_body(json::array({content(
                      "user",
                      json::array({{{"inlineData", {{"mimeType", "image/png"}, {"data", "iVBOR"}}}},
                                   text_part("what is it?")}))}))},
         BodyCase{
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
         BodyCase{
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
         BodyCase{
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
         BodyCase{"thinking budget and temperature",
                  {},
                  {},
                  gemini_options("medium", 0.25f),
                  gemini_base_body(json::array(),
                                   {{"maxOutputTokens", 32000},
                                    {"temperature", 0.25},
                                    {"thinkingConfig",
                                     {{"thinkingBudget", 8192}, {"includeThoughts", true}}}})},
         BodyCase{"a temperature that is not finite is written as null; off sends no thinking",
                  {},
                  {},
                  gemini_options("off", std::numeric_limits<float>::quiet_NaN()),
                  gemini_base_body(json::array(),
                                   {{"maxOutputTokens", 32000}, {"temperature", nullptr}})}})),
    case_name);

// The modes are matched exactly, case included: "High" is not "high" and gets -1, as "xhigh" and
// "max" do. The mode "off" is absent here because it sends no thinkingConfig at all, which the
// table above covers.
TEST(GeminiBody, GivesEveryThinkModeItsBudget) {
  const std::pair<const char*, int> cases[] = {{"low", 2048}, {"medium", 8192}, {"high", 16384},
                                               {"xhigh", -1}, {"max", -1},      {"High", -1}};
  for (const auto& [mode, budget] : cases) {
    const json body = build_gemini_body({}, {}, gemini_options(mode));
    EXPECT_EQ(body["generationConfig"]["thinkingConfig"],
              json({{"thinkingBudget", budget}, {"includeThoughts", true}}))
        << mode;
  }
  // at() throws if generationConfig itself is missing. With operator[] a null would be inserted
  // and returned, and the check would pass without any generation settings.
  EXPECT_FALSE(build_gemini_body({}, {}, gemini_options())
                   .at("generationConfig")
                   .contains("thinkingConfig"));
}

// Narrowing keeps a fixed set of keywords and drops the others, such as "const", "$ref" and
// "additionalProperties". A list of types shrinks to its first entry other than "null", and a
// "null" in the list becomes "nullable": true. So ["string","null"] gives "string" with nullable,
// ["null"] alone falls back to "string", and ["null",3,"string"] gives 3, as the entry's own type
// is not checked. A list without "null" leaves an existing "nullable" as it was.
TEST(GeminiSchema, NarrowsToWhatGeminiAccepts) {
  struct Case {
    const char* schema;
    const char* narrowed;
  };
  // "oneOf" is folded into "anyOf": when both are lists, the entries of "anyOf" come first, and
  // one that is not a list is dropped without harming the other. Narrowing reaches into the
  // entries of these lists, the values of "properties" and an "items" object. An "items" list,
  // however, is passed on untouched with its "const", while "properties" given as a list
  // disappears. A schema that is not an object comes back unchanged, even a list with objects
  // inside.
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
    // Both sides are compared as parsed JSON, so the order of an object's keys doesn't matter but
    // the order of a list does.
    EXPECT_EQ(to_gemini_schema(json::parse(c.schema)), json::parse(c.narrowed)) << c.schema;
  }
}

// The message is used when it is a non-empty string in an object's "error". Otherwise the body is
// returned as it came: an empty message or an error wrapped in a list shows the raw JSON. A body
// of nothing but whitespace counts as empty and gives the fixed text.
TEST(GeminiErrorMessage, ReadsTheProvidersMessageElseTheBody) {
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

// OpenAI.
ModelOptions options(std::optional<std::string> think = std::nullopt,
                     std::optional<float> temperature = std::nullopt,
                     std::uint32_t max_tokens = 32000) {
  // The same defaults as for Gemini, but here they must agree with base_body, whose token limit is
  // a separate argument: the row with 77 passes it to both.
  return ModelOptions{"gpt-5.5", std::move(think), temperature, max_tokens};
}

// The members every body has, with the given input items.
json base_body(json input, std::uint32_t max_tokens = 32000) {
  // `input` must be an array even when there are no items. The rows therefore pass json::array(),
  // since a default json would be null and compare unequal.
  return {{"model", "gpt-5.5"},
          {"stream", true},
          {"max_output_tokens", max_tokens},
          {"store", false},
          {"input", std::move(input)}};
}

// Adds a row's extra top-level members, such as "instructions" or "tools", to its base body; a
// name present in both takes the value from `extra`.
json with(json body, const json& extra) {
  body.update(extra);
  return body;
}

// The payloads come back as text inside the expected data URLs, with the media type in front:
// "data:image/png;base64,iVBORw0K". Two different types let the image rows show that order and
// type are kept.
const ImageSource kPng = ImageSource::base64("image/png", "iVBORw0K");
const ImageSource kJpeg = ImageSource::base64("image/jpeg", "/9j/4AAQ");

block::ToolResult result(std::string id, std::vector<ContentBlock> content, bool is_error = false) {
  return block::ToolResult{std::move(id), std::move(content), is_error};
}

// One message can become several input items: the assistant's text comes first even when the call
// stood before it, then the call as an item of its own. Tool results are separate items too.
// Message texts are joined directly to "ab", but a result's texts with a newline: c1 gives "x\ny",
// the failed c2 "Error: x\ny", and c3, failed with no content, just "Error". An image turns the
// output into a list of parts, as for c4 and c5. Tool schemas pass through whole, so
// "additionalProperties" survives here, unlike in Gemini's body.
INSTANTIATE_TEST_SUITE_P(
    OpenAi, RequestBody,
    ::testing::ValuesIn(for_provider(
        &build_openai_body,
        {BodyCase{"empty prompt", {}, {}, options(), base_body(json::array())},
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
         BodyCase{
             "images make the content a list of parts, text first",
             {{Message{
                 Role::User,
                 {block::Image{kPng}, block::Text{"a"}, block::Text{"b"}, block::Image{kJpeg}}}}},
             {},
             options(),
             base_body(json::array(
                 {{{"role", "user"},
                   {"content",
                    {{{"type", "input_text"}, {"text", "ab"}},
                     {{"type", "input_image"}, {"image_url", "data:image/png;base64,iVBORw0K"}},
                     {{"type", "input_image"},
                      {"image_url", "data:image/jpeg;base64,/9j/4AAQ"}}}}}}))},
         BodyCase{
             "an image alone has no text part",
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
                  with(base_body(json::array()), {{"temperature", nullptr}})}})),
    case_name);

// Only three efforts come out of the modes listed: "low" and "medium" map to themselves and the
// remaining ones to "high". Leaving the mode unset is what omits "reasoning", as the last check
// shows.
TEST(OpenAiBody, MapsEveryThinkModeToAnEffort) {
  const std::pair<const char*, const char*> cases[] = {{"low", "low"},   {"medium", "medium"},
                                                       {"high", "high"}, {"xhigh", "high"},
                                                       {"max", "high"},  {"off", "high"}};
  for (const auto& [mode, effort] : cases) {
    const json body = build_openai_body({}, {}, options(mode));
    EXPECT_EQ(body["reasoning"], json({{"effort", effort}, {"summary", "auto"}})) << mode;
  }
  EXPECT_FALSE(build_openai_body({}, {}, options()).contains("reasoning"));
}

// The temperature is a float that is widened to double before it is written, so 0.7f appears as
// 0.699999988079071 and not as 0.7. The test searches the dumped text because the digits
// themselves are the point; the 0.5 in the table above is exact and could not show this.
TEST(OpenAiBody, WritesTheWidenedTemperatureAndCompactArguments) {
  // The keys are given as b, then a. nlohmann's default object sorts its keys, so the arguments
  // come out with a first.
  ModelPrompt prompt{
      {Message{Role::Assistant, {block::ToolUse{"c", "f", {{"b", {1, 2}}, {"a", "\u00e9"}}}}}}};
  const std::string text = build_openai_body(prompt, {}, options(std::nullopt, 0.7f)).dump();
  EXPECT_NE(text.find("\"temperature\":0.699999988079071"), std::string::npos) << text;
  // "arguments" is a string that itself contains JSON, so its quotes are escaped in the dumped
  // text. Parsing the body removes that one level, leaving the string to compare: no spaces, and
  // the accented letter as UTF-8 rather than an escape.
  const json body = json::parse(text);
  EXPECT_EQ(body["input"][0]["arguments"], "{\"a\":\"\u00e9\",\"b\":[1,2]}");
}

}  // namespace
}  // namespace tavolen::core::model_client
