/*
 * Pins the transcript's line format from both sides. Tables of lines go through the encoder and
 * the decoder and are compared with exact text, exact records or exact error messages, columns
 * included. The remaining tests hold the nesting limit at its edge, once in the decoder, which
 * counts the line's own object, and once in the writer's check, which sees only an item's
 * free-form value. The two limits therefore differ by one and have to move together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rollout/rollout_line_reader.h"
#include "core/rollout/rollout_line_writer.h"

namespace tavolen::core::rollout {
// Shown by the tests when a comparison fails.
void PrintTo(const LineError& error, std::ostream* out) {
  *out << (error.unexpected_end ? "torn: " : "invalid: ") << error.message;
}
}  // namespace tavolen::core::rollout

namespace tavolen::core::rollout {
namespace {

using Json = nlohmann::json;
using protocol::ThreadId;

// Taking a RolloutItem lets the tables pass a bare alternative such as UserMessage, which converts
// implicitly at the call.
RolloutLine item_line(RolloutItem item) { return RolloutLine{std::move(item)}; }

TEST(RolloutLineWriter, WritesEveryKindWithItsMembersInOrder) {
  struct Case {
    RolloutLine line;
    std::string text;
  };
  // The two headers cover both optional members absent, where their keys must not be written at
  // all, and both present. The negative time shows that the sign survives.
  SessionMeta bare{ThreadId("th_1"), "app", 1700000000123, std::nullopt, std::nullopt};
  SessionMeta full{ThreadId("th_2"), "spawned_agent", -5, "be brief", ThreadId("th_1")};
  // Free-form JSON comes out with its keys sorted, because the JSON type stores objects in key
  // order: `{"b":2,"a":1}` is written as `{"a":1,"b":2}`. Control characters must be escaped,
  // while "é" is written as it stands.
  const std::vector<Case> cases = {
      {RolloutLine{bare},
       R"({"kind":"meta","threadId":"th_1","source":"app","createdAt":1700000000123})"},
      {RolloutLine{full},
       R"({"kind":"meta","threadId":"th_2","source":"spawned_agent","createdAt":-5,)"
       R"("baseInstructions":"be brief","forkOf":"th_1"})"},
      {item_line(RolloutItem::ModelRequest{Json::parse(R"({"z":1,"a":[true,null]})")}),
       R"({"kind":"item","type":"model_request","body":{"a":[true,null],"z":1}})"},
      {item_line(RolloutItem::UserMessage{"hi \"you\"\n"}),
       R"({"kind":"item","type":"user_message","content":"hi \"you\"\n"})"},
      {item_line(RolloutItem::AssistantMessage{"héllo"}),
       R"({"kind":"item","type":"assistant_message","content":"héllo"})"},
      {item_line(RolloutItem::Reasoning{"\x01"}),
       R"({"kind":"item","type":"reasoning","content":"\u0001"})"},
      {item_line(RolloutItem::ToolCall{"tu_1", "fs_read", Json::parse(R"({"b":2,"a":1})")}),
       R"({"kind":"item","type":"tool_call","tool_use_id":"tu_1","name":"fs_read","input":{"a":1,"b":2}})"},
      {item_line(RolloutItem::ToolResult{"tu_1", "ok", false}),
       R"({"kind":"item","type":"tool_result","tool_use_id":"tu_1","content":"ok","is_error":false})"},
      {item_line(RolloutItem::ToolResult{"tu_2", "boom", true}),
       R"({"kind":"item","type":"tool_result","tool_use_id":"tu_2","content":"boom","is_error":true})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_rollout_line(c.line), c.text);
    // And every written line reads back as what was written.
    auto back = decode_rollout_line(c.text);
    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().message;
    EXPECT_EQ(*back, c.line) << c.text;
  }
}

TEST(RolloutLineReader, AcceptsTagsAnywhereUnknownKeysAndNullOptionals) {
  struct Case {
    std::string text;
    RolloutLine expected;
  };
  // Covers what the decoder tolerates: tags after the content, an unknown key, a key that belongs
  // to another type ("is_error" on a reasoning item, with a string value), a missing "is_error",
  // null optionals and outer white space. A null body is a value in its own right, so that item is
  // kept.
  const std::vector<Case> cases = {
      {R"({"content":"x","type":"user_message","kind":"item"})",
       item_line(RolloutItem::UserMessage{"x"})},
      {R"({"kind":"item","extra":[1,2],"type":"reasoning","content":"r","is_error":"ignored"})",
       item_line(RolloutItem::Reasoning{"r"})},
      {R"({"kind":"item","type":"tool_result","tool_use_id":"t","content":"c"})",
       item_line(RolloutItem::ToolResult{"t", "c", false})},
      {R"(  {"kind":"meta","threadId":"th","source":"app","createdAt":7,"baseInstructions":null,"forkOf":null}  )",
       RolloutLine{SessionMeta{ThreadId("th"), "app", 7, std::nullopt, std::nullopt}}},
      {R"({"kind":"item","type":"model_request","body":null})",
       item_line(RolloutItem::ModelRequest{Json(nullptr)})},
      // A repeated key inside free-form JSON is not a repeated known key.
      {R"({"kind":"item","type":"tool_call","tool_use_id":"t","name":"n","input":{"a":1,"a":2}})",
       item_line(RolloutItem::ToolCall{"t", "n", Json::parse(R"({"a":2})")})},
  };
  for (const Case& c : cases) {
    auto line = decode_rollout_line(c.text);
    ASSERT_TRUE(line.has_value()) << c.text << ": " << line.error().message;
    EXPECT_EQ(*line, c.expected) << c.text;
  }
}

// Each message is matched whole, so any change in the wording or position of an error shows up
// here.
TEST(RolloutLineReader, RefusesBadLinesWithTheReadersText) {
  struct Case {
    std::string text;
    bool torn;
    std::string message;
  };
  // Only the first two lines are torn, and they are placed one past their last byte: the first has
  // 50 bytes and reports column 51. Shape errors point at the closing brace instead, so
  // `{"kind":"note"}` reports column 15. The integer 9223372036854775808 is one more than a signed
  // 64-bit value can hold. The last line starts with a byte order mark, which is not JSON white
  // space and so fails at column 1.
  const std::vector<Case> cases = {
      {R"({"kind":"item","type":"user_message","content":"x")", true,
       "EOF while parsing an object at line 1 column 51"},
      {R"({"kind":"item","type":"user_mess)", true,
       "EOF while parsing a string at line 1 column 33"},
      {R"({"kind":"note"})", false,
       "unknown variant `note`, expected `meta` or `item` at line 1 column 15"},
      {R"({"kind":"item","type":"image"})", false,
       "unknown variant `image`, expected one of `model_request`, `user_message`, "
       "`assistant_message`, `reasoning`, `tool_call`, `tool_result` at line 1 column 30"},
      {R"({"type":"user_message","content":"x"})", false,
       "missing field `kind` at line 1 column 37"},
      {R"({"kind":"item","content":"x"})", false, "missing field `type` at line 1 column 29"},
      {R"({"kind":"item","type":"user_message"})", false,
       "missing field `content` at line 1 column 37"},
      {R"({"kind":"item","type":"tool_result","tool_use_id":"t","content":"c","is_error":null})",
       false, "invalid type: null, expected a boolean at line 1 column 84"},
      {R"({"kind":"item","type":"user_message","content":null})", false,
       "invalid type: null, expected a string at line 1 column 52"},
      {R"({"kind":"meta","threadId":"th","source":"app","createdAt":1.5})", false,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 62"},
      {R"({"kind":"meta","threadId":"th","source":"app","createdAt":9223372036854775808})", false,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 78"},
      {R"({"kind":"meta","threadId":"th","source":"app"})", false,
       "missing field `createdAt` at line 1 column 46"},
      {R"({"kind":"item","type":"user_message","content":"a","content":"b"})", false,
       "duplicate field `content` at line 1 column 65"},
      {R"({"kind":"item","kind":"item","type":"reasoning","content":"a"})", false,
       "duplicate field `kind` at line 1 column 62"},
      {R"({"kind":"meta","threadId":"a","threadId":"b","source":"app","createdAt":1})", false,
       "duplicate field `threadId` at line 1 column 74"},
      {R"({"kind":"item","type":"user_message","content":"x"} x)", false,
       "trailing characters at line 1 column 53"},
      {R"(["item","user_message","x"])", false,
       "invalid type: sequence, expected internally tagged enum RolloutLine at line 1 column 27"},
      {"\xEF\xBB\xBF{\"kind\":\"meta\"}", false, "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto line = decode_rollout_line(c.text);
    ASSERT_FALSE(line.has_value()) << c.text;
    // Comparing the whole LineError checks the torn mark together with the text.
    EXPECT_EQ(line.error(), (LineError{c.torn, c.message})) << c.text;
  }
}

TEST(RolloutLineReader, LimitsNestingTo127LevelsCountingTheLineItself) {
  // Builds a tool call whose input is the given number of arrays, one inside the other.
  const auto tool_call_with_arrays = [](int levels) {
    return R"({"kind":"item","type":"tool_call","tool_use_id":"t","name":"n","input":)" +
           std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  // 126 arrays plus the line's own object make 127 levels, the most that is accepted; one more
  // array makes 128.
  EXPECT_TRUE(decode_rollout_line(tool_call_with_arrays(126)).has_value());
  auto too_deep = decode_rollout_line(tool_call_with_arrays(127));
  ASSERT_FALSE(too_deep.has_value());
  // Parsing stops in the middle of the line here too, but the line is complete, so it must not be
  // marked as torn.
  EXPECT_FALSE(too_deep.error().unexpected_end);
  EXPECT_TRUE(too_deep.error().message.starts_with("recursion limit exceeded"));
}

TEST(NestingDepth, CountsContainersAndStopsPastTheLimit) {
  // A scalar has depth 0 and an empty container 1. In the third value the deepest path runs
  // object, array, object, array, which gives 4; the shallower "c" does not count.
  EXPECT_EQ(nesting_depth(Json(5), 10), 0u);
  EXPECT_EQ(nesting_depth(Json::array(), 10), 1u);
  EXPECT_EQ(nesting_depth(Json::parse(R"({"a":[1,{"b":[]}],"c":{}})"), 10), 4u);
  Json deep = Json::array();
  // Wraps the first array 300 times, which makes 301 levels, far past the limit of 126 used below.
  for (int i = 0; i < 300; ++i) deep = Json::array({deep});
  EXPECT_EQ(nesting_depth(deep, 126), 127u);  // counted no further than the limit + 1

  // Starts at one level and adds 125, so the value is exactly 126 deep. It fits as a tool call's
  // input, and one more array around it makes 127, which is refused as a request body.
  Json at_limit = Json::array();
  for (int i = 1; i < 126; ++i) at_limit = Json::array({at_limit});
  EXPECT_TRUE(fits_nesting_limit(RolloutItem::ToolCall{"t", "n", at_limit}));
  EXPECT_FALSE(fits_nesting_limit(RolloutItem::ModelRequest{Json::array({at_limit})}));
  // Brackets inside a string are text, not nesting.
  EXPECT_TRUE(fits_nesting_limit(RolloutItem::UserMessage{"[[[["}));
}

}  // namespace
}  // namespace tavolen::core::rollout
