#include "core/model_client/event_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

TEST(EventJson, ReadsTheSameValuesAsNlohmannsParser) {
  const char* texts[] = {
      R"({"type":"response.output_text.delta","delta":"caf\u00e9 \ud83d\ude00","n":3})",
      R"({"usage":{"input_tokens":12,"negative":-4,"fraction":2.5,"big":18446744073709551615}})",
      R"( [1, "two", null, true, false, {"a": []}] )",
      "\"just text\"",
      "0",
      R"({"a":1,"a":2})",  // the later of two equal members is kept
  };
  for (const char* text : texts) {
    const json expected = json::parse(text);
    const json read = parse_event_json(text);
    EXPECT_EQ(read, expected) << text;
    EXPECT_EQ(read.dump(), expected.dump()) << text << ": same number kinds";
  }
}

TEST(EventJson, GivesADiscardedValueForTextThatIsNotOneJsonValue) {
  const std::string texts[] = {
      "",
      "[DONE]",
      "{\"a\":",
      "{\"a\":1} trailing",
      "{'a':1}",
      "\"\\ud800\"",                                  // a lone surrogate
      std::string(200, '[') + std::string(200, ']'),  // nested too deep to be event data
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(parse_event_json(text).is_discarded()) << text;
  }
}

TEST(EventJson, ToolArgumentsKeepTextWithALoneSurrogate) {
  // Broken text in the model's arguments reaches the tool as U+FFFD rather
  // than as an empty input that hides the argument.
  const json input = parse_tool_arguments(R"({"path":"notes/\ud800.md"})");
  EXPECT_EQ(input, (json{{"path", "notes/\xEF\xBF\xBD.md"}}));
  EXPECT_TRUE(parse_tool_arguments("not json").contains(kUnreadableToolInput));
}

}  // namespace
}  // namespace tavolen::core::model_client
