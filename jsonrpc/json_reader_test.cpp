/*
 * Runs read_json over tables of texts, pairing each text with the value it must give or the fault
 * and position it must report. Later tests cover the options that turn lone surrogates into U+FFFD
 * and unholdable values into null, the nesting limit, and the record of repeated members. The
 * closing tests use read_json as the reference for check_json and read_json_skipping: one shared
 * list of texts goes through both sides, and verdict, error text and replacement flag must agree.
 * A change in what read_json accepts therefore has to be matched by those two functions as well.
 */
#include "jsonrpc/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/white_space.h"
#include "jsonrpc/json_skipping.h"

namespace tavolen::jsonrpc {
namespace {

using Json = nlohmann::json;

TEST(JsonReaderTest, ReadsValuesOfEveryKind) {
  struct Case {
    std::string text;
    Json expected;
  };
  const Case cases[] = {
      {"null", nullptr},
      {" true ", true},
      {"false", false},
      {"\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\"", "a\"b\\c/\b\f\n\r\t"},
      {"\"\\u00e9\\ud83d\\ude00\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"h\xC3\xA9llo\"", "h\xC3\xA9llo"},
      {"[1,[2,[]],{}]", Json::array({1, Json::array({2, Json::array()}), Json::object()})},
      {"{\"b\":1,\"a\":{\"c\":null}}", Json({{"a", {{"c", nullptr}}}, {"b", 1}})},
      {"\r\n\t[ 1 , 2 ]\n", Json::array({1, 2})},
  };
  for (const Case& c : cases) {
    auto parsed = read_json(c.text);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().to_string();
    // Json equality compares numbers by value across their stored types, so a signed 1 here equals
    // an unsigned 1 from the reader. The stored type needs the separate test below.
    EXPECT_EQ(parsed->value, c.expected) << c.text;
  }
}

TEST(JsonReaderTest, HoldsNumbersAsUnsignedSignedOrDouble) {
  struct Case {
    std::string text;
    Json::value_t type;
  };
  // The rows sit on both sides of the 64-bit limits. 2^64 - 1 still fits unsigned and one more
  // becomes a double; -2^63 still fits signed and one less becomes a double. A fraction or an
  // exponent makes a double even when the value is whole, as in 1e2.
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned},
      {"18446744073709551615", Json::value_t::number_unsigned},
      {"18446744073709551616", Json::value_t::number_float},
      {"-1", Json::value_t::number_integer},
      {"-9223372036854775808", Json::value_t::number_integer},
      {"-9223372036854775809", Json::value_t::number_float},
      {"1.0", Json::value_t::number_float},
      {"1e2", Json::value_t::number_float},
      {"-0.5E-3", Json::value_t::number_float},
  };
  for (const Case& c : cases) {
    auto parsed = read_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->value.type(), c.type) << c.text;
  }
  EXPECT_EQ(read_json("18446744073709551615")->value.get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(read_json("-9223372036854775808")->value.get<std::int64_t>(), INT64_MIN);
  // 2^64 is a power of two, so a double holds it exactly and nothing is lost by leaving the
  // integer types here.
  EXPECT_DOUBLE_EQ(read_json("18446744073709551616")->value.get<double>(), 18446744073709551616.0);
  EXPECT_DOUBLE_EQ(read_json("-0.5E-3")->value.get<double>(), -0.0005);
  // Underflow is not a fault: 1e-400 lies below the smallest positive double and reads as zero,
  // while 1e400 is refused in the next test.
  EXPECT_EQ(read_json("1e-400")->value.get<double>(), 0.0);
}

TEST(JsonReaderTest, RefusesMalformedInputWithPlace) {
  struct Case {
    std::string text;
    JsonError error;
  };
  const Case cases[] = {
      {"{\"a\":1} x", {"trailing characters", 1, 9}},
      {"1\n\n  2", {"trailing characters", 3, 3}},
      {"[1]]", {"trailing characters", 1, 4}},
      {"", {"EOF while parsing a value", 1, 1}},
      {"   ", {"EOF while parsing a value", 1, 4}},
      {"[1,", {"EOF while parsing a value", 1, 4}},
      {"[1 2]", {"expected `,` or `]`", 1, 4}},
      {"{\"a\" 1}", {"expected `:`", 1, 6}},
      {"{\"a\":1,}", {"key must be a string", 1, 8}},
      {"{1:2}", {"key must be a string", 1, 2}},
      {"{\"a\":1", {"EOF while parsing an object", 1, 7}},
      {"tru", {"EOF while parsing a value", 1, 4}},
      {"nul1", {"expected ident", 1, 4}},
      {"+1", {"expected value", 1, 1}},
      {"01", {"invalid number", 1, 2}},
      {"1.", {"invalid number", 1, 3}},
      {"1e+", {"invalid number", 1, 4}},
      {"-", {"EOF while parsing a value", 1, 2}},
      {"1e400", {"number out of range", 1, 1}},
      {"\"abc", {"EOF while parsing a string", 1, 5}},
      {"\"a\nb\"", {"control character (\\u0000-\\u001F) found while parsing a string", 1, 3}},
      {"\"\\x\"", {"invalid escape", 1, 3}},
      {"\"\\u12G4\"", {"invalid escape", 1, 6}},
      {"\"\\udc00\"", {"lone trailing surrogate in hex escape", 1, 7}},
      {"\"\\ud800x\"", {"unexpected end of hex escape", 1, 8}},
      {"\"\\ud800\\u0041\"", {"lone leading surrogate in hex escape", 1, 13}},
      {"\"\xFF\"", {"invalid UTF-8", 1, 2}},
      {"\"\xC0\xAF\"", {"invalid UTF-8", 1, 2}},
      {"\"\xED\xA0\x80\"", {"invalid UTF-8", 1, 2}},
      {"\"\xE2\x82\"", {"invalid UTF-8", 1, 2}},
  };
  for (const Case& c : cases) {
    auto parsed = read_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    // Comparing the printed form checks description, line and column together.
    EXPECT_EQ(parsed.error().to_string(), c.error.to_string()) << c.text;
  }
}

TEST(JsonReaderTest, LoneSurrogatesReadAsReplacementCharactersWhenAsked) {
  const JsonReadOptions replace{.replace_lone_surrogates = true};
  struct Case {
    const char* text;
    const char* expected;  // the string's UTF-8 bytes
  };
  const Case cases[] = {
      {"\"\\ud800\"", "\xEF\xBF\xBD"},
      {"\"\\udc00\"", "\xEF\xBF\xBD"},
      {"\"a\\ud800x\"", "a\xEF\xBF\xBDx"},
      {"\"\\ud800\\u0041\"",
       "\xEF\xBF\xBD"
       "A"},
      // A leading surrogate followed by another leading one and its partner.
      {"\"\\ud800\\ud83d\\ude00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"\"\\ud800\\ud800\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto parsed = read_json(c.text, replace);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().to_string();
    EXPECT_EQ(parsed->value.get<std::string>(), c.expected) << c.text;
    // The strict default still refuses every lone surrogate.
    if (std::string_view(c.text) != "\"\\ud83d\\ude00\"") {
      EXPECT_FALSE(read_json(c.text).has_value()) << c.text;
    }
  }
  // Other faults of an escape are still faults.
  EXPECT_FALSE(read_json("\"\\ud800\\u12G4\"", replace).has_value());
  // Here the text ends inside the second escape, so the option must not turn an unfinished escape
  // into a replacement character.
  EXPECT_FALSE(read_json("\"\\ud800\\u", replace).has_value());
}

// Gives balanced arrays around inner, so nested(2, "1") is [[1]]. Texts with unequal bracket
// counts are put together by hand where they are needed.
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Values that are well-formed but beyond the reader read as null when asked,
// the rest of the text kept; text that is not well-formed is still refused,
// however deep its fault lies.
TEST(JsonReaderTest, UnholdableValuesReadAsNullWhenAsked) {
  const JsonReadOptions lenient{.unholdable_as_null = true};
  // A 9 and 5000 zeros, far above the largest double of about 1.8e308, so an integer written
  // without an exponent can also be out of range.
  const std::string huge_number = "9" + std::string(5000, '0');
  struct Case {
    std::string text;
    std::optional<std::string> read;  // the value's text; nullopt: refused
    bool replaced;
  };
  // The limit is 127 levels, and the container that would open level 128 becomes null whole. Under
  // "deep" the outer object already takes level 1, so 126 arrays remain around the null;
  // nested(128) has no such object and keeps 127. The row of 100000 levels needs the skipped part
  // to be passed over without a stack frame for each level.
  const Case cases[] = {
      {R"({"n":1e400,"t":"kept"})", R"({"n":null,"t":"kept"})", true},
      {R"({"n":-)" + huge_number + R"(,"t":"kept"})", R"({"n":null,"t":"kept"})", true},
      {"[1e-400]", "[0.0]", false},  // too small reads as zero, as before
      {R"({"deep":)" + nested(200) + R"(,"t":"kept"})",
       R"({"deep":)" + nested(126, "null") + R"(,"t":"kept"})", true},
      {nested(127), nested(127), false},
      {nested(128), nested(127, "null"), true},
      {nested(100000, R"({"a":[{},"x",1,true]})"), nested(127, "null"), true},
      {nested(130, R"({"a":1,"b":{"c":[]}})"), nested(127, "null"), true},
      // Faults inside what is skipped are faults still.
      {nested(200, "1 2"), std::nullopt, false},
      {nested(200, R"({"a" 1})"), std::nullopt, false},
      {nested(200, R"({"a":1,})"), std::nullopt, false},
      {nested(200, R"({1:1})"), std::nullopt, false},
      {nested(200, "\"\\x\""), std::nullopt, false},
      {std::string(200, '[') + std::string(199, ']'), std::nullopt, false},
      {std::string(200, '['), std::nullopt, false},
      {nested(200) + "]", std::nullopt, false},
      {"[1e400", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Some texts run to hundreds of thousands of characters, so failure messages carry just the
    // start.
    const std::string shown = c.text.substr(0, 80);
    auto parsed = read_json(c.text, lenient);
    if (!c.read) {
      EXPECT_FALSE(parsed.has_value()) << shown;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << shown << ": " << parsed.error().to_string();
    // dump() writes object members in ascending key order, so the expected texts must list theirs
    // that way too: "n" before "t", "deep" before "t".
    EXPECT_EQ(parsed->value.dump(), *c.read) << shown;
    EXPECT_EQ(parsed->replaced_unholdable, c.replaced) << shown;
    // By default such values are refused.
    EXPECT_EQ(read_json(c.text).has_value(), !c.replaced) << shown;
  }
}

TEST(JsonReaderTest, NestingStopsAtTheHundredTwentyEighthLevel) {
  // Hides the file-level nested inside this test, because the bracket kind has to vary here.
  const auto nested = [](std::size_t levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
  };
  EXPECT_TRUE(read_json(nested(127, '[', ']')).has_value());
  auto too_deep = read_json(nested(128, '[', ']'));
  ASSERT_FALSE(too_deep.has_value());
  // With one bracket per level, the column is also the level: the fault is reported at the bracket
  // that opens level 128, not at the end of the text.
  EXPECT_EQ(too_deep.error().to_string(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_TRUE(read_json(objects + "1" + std::string(127, '}')).has_value());
  // The inner {} opens level 128 and closes itself, so 127 closing braces still balance the text.
  // The scalar 1 in the same place above opens no level and is accepted.
  auto objects_too_deep = read_json(objects + "{}" + std::string(127, '}'));
  ASSERT_FALSE(objects_too_deep.has_value());
  EXPECT_EQ(objects_too_deep.error().description, "recursion limit exceeded");
}

TEST(JsonReaderTest, RepeatedMemberKeepsLaterValueAndIsRecordedWithItsObject) {
  auto parsed = read_json(R"({"a":1,"x":[{"b":1,"b":2}],"a":3,"c":{"d/e":{"f":1,"f":2}}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->value["a"], 3);
  EXPECT_EQ(parsed->value["x"][0]["b"], 2);
  EXPECT_TRUE(parsed->has_duplicate(Json::json_pointer(""), "a"));
  EXPECT_TRUE(parsed->has_duplicate(Json::json_pointer("/x/0"), "b"));
  EXPECT_TRUE(parsed->has_duplicate(Json::json_pointer("/c/d~1e"), "f"));
  // "b" is repeated inside /x/0, not in the root object, so a lookup by name alone would wrongly
  // succeed here.
  EXPECT_FALSE(parsed->has_duplicate(Json::json_pointer(""), "b"));
  EXPECT_FALSE(parsed->has_duplicate(Json::json_pointer(""), "x"));
  EXPECT_EQ(parsed->duplicates.size(), 3u);
}

TEST(JsonReaderTest, DuplicatesBelowLongAncestorsHoldMemoryWithinTheInputsSize) {
  // Twenty levels of long member names over many small objects that repeat a
  // member: the record of where each repeat is must not copy the ancestors
  // (a small constant of bytes per repeat, against kilobytes per copy).
  std::string text;
  // Each level adds 1004 characters, so the path to the array is about 20 KB long. The whole text
  // comes to about 60 KB.
  for (int level = 0; level < 20; ++level)
    text += "{\"" + std::string(1000, static_cast<char>('a' + level)) + "\":";
  text += "[";
  for (int i = 0; i < 2000; ++i) text += std::string(i ? "," : "") + R"({"k":1,"k":2,"k":3})";
  text += "]" + std::string(20, '}');

  auto parsed = read_json(text);
  ASSERT_TRUE(parsed.has_value());
  std::size_t held = 0;
  // Adds up element and name sizes, not the capacity of the containers, so the figure does not
  // depend on how they grow.
  for (const DuplicatePlace& place : parsed->places) held += sizeof place + place.key.size();
  for (const DuplicateMember& duplicate : parsed->duplicates) {
    held += sizeof duplicate + duplicate.name.size();
  }
  // Three "k" members make two repeats, so 2000 objects give 4000 records. The bound below is
  // about 960 KB; one copied path per repeat would take about 80 MB.
  EXPECT_EQ(parsed->duplicates.size(), 4000u);
  EXPECT_LT(held, 16 * text.size()) << "held " << held << " bytes for " << text.size();

  Json::json_pointer last;
  for (int level = 0; level < 20; ++level)
    last /= std::string(1000, static_cast<char>('a' + level));
  // The lookups try both ends of the array, then near misses: index 2000 is one past the end, last
  // is the array itself, and "/0" has a matching final step without the ancestors.
  EXPECT_TRUE(parsed->has_duplicate(last / 1999, "k"));
  EXPECT_TRUE(parsed->has_duplicate(last / 0, "k"));
  EXPECT_FALSE(parsed->has_duplicate(last / 2000, "k"));
  EXPECT_FALSE(parsed->has_duplicate(last, "k"));
  EXPECT_FALSE(parsed->has_duplicate(Json::json_pointer("/0"), "k"));
}

// Texts with a fault at every kind of place, and some without: what checks
// and skips a value must give the reader's verdict on each.
std::vector<std::string> texts_of_every_verdict() {
  // The list is used in two ways: each text alone as a document, and each text as the value of a
  // member. A text may get a different verdict in each, which is fine because both sides of a
  // comparison see the same text.
  std::vector<std::string> texts = {
      "null",
      " true ",
      "[1,[2,[]],{}]",
      R"({"b":1,"a":{"c":null},"b":2})",
      "\"\\u00e9\\ud83d\\ude00 h\xC3\xA9llo\"",
      "18446744073709551616",
      "-0.5E-3",
      "1e-400",
      "{\"a\":1} x",
      "1\n\n  2",
      "[1]]",
      "",
      "   ",
      "[1,",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{1:2}",
      "{\"a\":1",
      "{\"a\":[1,{\"b\":tru",
      "nul1",
      "+1",
      "01",
      "1.",
      "1e+",
      "-",
      "1e400",
      "[\"a\",\n 1e400]",
      "\"abc",
      "\"a\nb\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "\"\\udc00\"",
      "\"\\ud800x\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800\\u",
      "\"\xFF\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xE2\x82\"",
      "{\"\xFF\":1}",
      "[1,}",
      "{\"a\":1]",
      "[}",
      "{]",
      nested(127),
      nested(128),
      nested(100000, "1"),
      std::string(100000, '['),
      nested(200, "1 2"),
      nested(130, R"({"a":1,"b":{"c":[]}})"),
      std::string(200, '[') + "]]",
  };
  std::string objects;
  // Each round opens one object, so the 1 sits inside 128 of them, one more than the reader holds.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  texts.push_back(objects + "1" + std::string(128, '}'));
  return texts;
}

TEST(JsonReaderTest, CheckingGivesTheReadersVerdictWithoutBuilding) {
  const JsonReadOptions options[] = {
      {}, {.replace_lone_surrogates = true}, {.unholdable_as_null = true}};
  for (const JsonReadOptions& option : options) {
    for (const std::string& text : texts_of_every_verdict()) {
      const std::string shown = text.substr(0, 40);
      auto read = read_json(text, option);
      auto checked = check_json(text, option);
      // This has to stop the test on a mismatch, since the lines below take the value or the error
      // of both results according to read alone.
      ASSERT_EQ(checked.has_value(), read.has_value()) << shown;
      if (read) {
        // The value check_json returns is a flag: true when reading the same text would have put
        // null in place of something.
        EXPECT_EQ(*checked, read->replaced_unholdable) << shown;
      } else {
        EXPECT_EQ(checked.error().to_string(), read.error().to_string()) << shown;
      }
    }
  }
}

// A member of the document's object that is skipped reads as null; faults
// inside it, however deep, fail the read as they would if it were read.
TEST(JsonReaderTest, SkippedMembersAreCheckedButNotBuilt) {
  constexpr std::string_view kBody[] = {"body"};
  auto parsed = read_json_skipping(
      R"({"type":"x","body":{"m":[1,"two",{"k":1,"k":2}]},"inner":{"body":[3]},"body":[4]})",
      kBody);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
  // The later "body":[4] is skipped like the first, so the member stays null instead of taking the
  // last value. The "body" inside "inner" is kept.
  EXPECT_EQ(parsed->value, Json::parse(R"({"type":"x","body":null,"inner":{"body":[3]}})"));
  // The skipped member given twice is known; a repeat inside it is not.
  EXPECT_TRUE(parsed->has_duplicate(Json::json_pointer(""), "body"));
  EXPECT_EQ(parsed->duplicates.size(), 1u);
  // Only the document's own members are skipped.
  EXPECT_EQ(read_json_skipping(R"([{"body":1}])", kBody)->value, Json::parse(R"([{"body":1}])"));

  for (const std::string& body : texts_of_every_verdict()) {
    if (base::is_blank(body)) continue;  // no value: no member either
    for (const JsonReadOptions& option :
         {JsonReadOptions{}, JsonReadOptions{.unholdable_as_null = true}}) {
      // The wrapping object takes one level, so nested(127), which reads well alone, reaches level
      // 128 here. It is refused by default and replaced in part under unholdable_as_null. The
      // member after the body shows that reading goes on at the right place once the skipped value
      // ends.
      const std::string text = R"({"type":"x", "body":)" + body + R"(, "n":1})";
      const std::string shown = body.substr(0, 40);
      auto read = read_json(text, option);
      auto skipped = read_json_skipping(text, kBody, option);
      ASSERT_EQ(skipped.has_value(), read.has_value()) << shown;
      if (!read) {
        // Equal texts mean equal positions too, so skipping must keep count of lines and columns
        // through the value it drops.
        EXPECT_EQ(skipped.error().to_string(), read.error().to_string()) << shown;
        continue;
      }
      EXPECT_EQ(skipped->value, Json::parse(R"({"type":"x","body":null,"n":1})")) << shown;
      // The skipped member is null either way, yet the flag must still tell whether something
      // inside it was beyond the reader.
      EXPECT_EQ(skipped->replaced_unholdable, read->replaced_unholdable) << shown;
    }
  }
}

}  // namespace
}  // namespace tavolen::jsonrpc
