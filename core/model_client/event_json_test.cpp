#include "core/model_client/event_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

TEST(EventJson, ReadsTheSameValuesAsNlohmannsParser) {
  const char* texts[] = {
      R"({"type":"response.output_text.delta","delta":"caf\u00e9 \ud83d\ude00","n":3})",
      R"({"usage":{"input_tokens":12,"negative":-4,"fraction":2.5,"big":18446744073709551615}})",
      R"({"beyond64bits":123456789012345678901234567890,"text":"kept"})",
      R"( [1, "two", null, true, false, {"a": []}] )",
      "\"just text\"",
      "0",
      R"({"a":1,"a":2})",  // the later of two equal members is kept
      "{\"nul\":\"a\\u0000b\"}",
  };
  EventJsonReader reader;  // one reader for all, as a stream reads its events
  for (const char* text : texts) {
    const json expected = json::parse(text);
    const EventValue* read = reader.read(text);
    ASSERT_NE(read, nullptr) << text;
    const json tree = to_json_tree(*read);
    EXPECT_EQ(tree, expected) << text;
    EXPECT_EQ(tree.dump(), expected.dump()) << text << ": same number kinds";
  }
}

TEST(EventJson, ReadsNothingForTextThatIsNotOneJsonValue) {
  const std::string texts[] = {
      "",
      "[DONE]",
      "{\"a\":",
      "{\"a\":1} trailing",
      "{'a':1}",
      "\"\\ud800\"",                                  // a lone surrogate
      "\"\xff\"",                                     // not UTF-8
      "1e400",                                        // beyond a double
      std::string(200, '[') + std::string(200, ']'),  // nested too deep to be event data
      std::string(128, '[') + std::string(128, ']'),
  };
  EventJsonReader reader;
  for (const auto& text : texts) {
    EXPECT_EQ(reader.read(text), nullptr) << text;
    // A refused event leaves the reader able to read the next.
    ASSERT_NE(reader.read(R"({"ok":1})"), nullptr) << "after " << text;
  }
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_NE(reader.read(deepest), nullptr) << "127 levels are event data";
}

TEST(EventJson, AValueStaysReadableUntilTheNextReadOfALongerText) {
  EventJsonReader reader;
  const EventValue* short_one = reader.read(R"({"t":"a"})");
  ASSERT_NE(short_one, nullptr);
  EXPECT_EQ(string_at(*short_one, {"t"}), "a");
  const std::string long_text = R"({"t":")" + std::string(100000, 'x') + R"("})";
  const EventValue* long_one = reader.read(long_text);
  ASSERT_NE(long_one, nullptr);
  const auto long_string = string_at(*long_one, {"t"});
  EXPECT_EQ(long_string ? long_string->size() : 0u, 100000u);
}

TEST(EventValue, LooksUpPathsLeniently) {
  EventJsonReader reader;
  const EventValue* value =
      reader.read(R"({"a":{"b":"text","n":7,"neg":-1,"f":1.0,"big":18446744073709551615,"t":true},)"
                  R"("a2":[1],"dup":"first","dup":"second"})");
  ASSERT_NE(value, nullptr);
  struct Case {
    std::initializer_list<std::string_view> path;
    std::optional<std::string> text;
    std::optional<std::uint64_t> count;
  };
  const Case cases[] = {
      {{"a", "b"}, "text", std::nullopt},
      {{"a", "n"}, std::nullopt, 7},
      {{"a", "neg"}, std::nullopt, std::nullopt},
      {{"a", "f"}, std::nullopt, std::nullopt},
      {{"a", "big"}, std::nullopt, 18446744073709551615u},
      {{"a", "missing"}, std::nullopt, std::nullopt},
      {{"a", "b", "deeper"}, std::nullopt, std::nullopt},
      {{"a2", "0"}, std::nullopt, std::nullopt},
      {{"dup"}, "second", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_at(*value, c.path), c.text);
    EXPECT_EQ(count_at(*value, c.path), c.count);
  }
  EXPECT_EQ(find_path(*value, {"a", "t"}).transform(is_true), std::optional(true));
  EXPECT_EQ(find_path(*value, {"a", "n"}).transform(is_true), std::optional(false));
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
