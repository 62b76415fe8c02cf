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
      "\"\xff\"",  // not UTF-8
      "\"\\ud800\\u12G4\"",
      std::string(200, '[') + "1 2" + std::string(200, ']'),  // a fault deeper than the limit
      std::string(200, '[') + std::string(199, ']'),
  };
  EventJsonReader reader;
  for (const auto& text : texts) {
    EXPECT_EQ(reader.read(text), nullptr) << text;
    // A refused event leaves the reader able to read the next.
    ASSERT_NE(reader.read(R"({"ok":1})"), nullptr) << "after " << text;
  }
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Well-formed text that the parser cannot hold as it stands keeps every other
// member: a lone surrogate reads as U+FFFD, a number beyond a double and
// nesting beyond the limit as null (and the reader says it did not hold the
// value whole).
TEST(EventJson, ReadsWellFormedTextBeyondTheParserWithoutLosingTheRest) {
  const std::string huge = std::string(5000, '7');
  struct Case {
    std::string text;
    std::string read;  // the value's text as a tree writes it
    bool whole;
  };
  const Case cases[] = {
      {R"({"t":"a\ud800b"})",
       "{\"t\":\"a\xEF\xBF\xBD"
       "b\"}",
       true},
      {R"({"t":"\udc00"})", "{\"t\":\"\xEF\xBF\xBD\"}", true},
      {R"({"n":)" + huge + R"(,"t":"kept"})", R"({"n":null,"t":"kept"})", false},
      {R"({"n":-)" + huge + ".5e3" + R"(,"t":"kept"})", R"({"n":null,"t":"kept"})", false},
      {R"({"n":1e400,"t":"kept"})", R"({"n":null,"t":"kept"})", false},
      {R"({"n":0.)" + huge + R"(,"t":"kept"})", R"({"n":0.7777777777777778,"t":"kept"})", true},
      {R"({"d":)" + nested(200) + R"(,"t":"kept"})",
       R"({"d":)" + nested(126, "null") + R"(,"t":"kept"})", false},
      {nested(127, "1"), nested(127, "1"), true},
      {nested(128, "1"), nested(127, "null"), false},
  };
  EventJsonReader reader;
  for (const auto& c : cases) {
    const std::string shown = c.text.substr(0, 60);
    const EventValue* read = reader.read(c.text);
    ASSERT_NE(read, nullptr) << shown;
    EXPECT_EQ(to_json_tree(*read).dump(), c.read) << shown;
    EXPECT_EQ(reader.held_whole(), c.whole) << shown;
    // The next plain read is whole again.
    ASSERT_NE(reader.read(R"({"ok":1})"), nullptr);
    EXPECT_TRUE(reader.held_whole());
  }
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
