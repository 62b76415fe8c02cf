/*
 * Checks the text of the built page scripts without running any JavaScript. The tests call the
 * builders and look for exact fragments such as "var x=7,y=8,btn=0,clicks=1;", so they fix the
 * templates' declaration order and spacing along with the formatted values. Table tests name the
 * failing row through SCOPED_TRACE. Two checks go further: eval's script is compared whole, and
 * draw's array is cut out and parsed back into numbers.
 */
#include "app/browser/page_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavolen::app::browser {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A placeholder new to the templates has to be added here too, or a missed fill of it goes
// unnoticed. The last two have the form of JavaScript comments, so a script that still held one
// would parse without a syntax error.
constexpr const char* kPlaceholderNames[] = {
    "__X__",   "__Y__",   "__DX__",   "__DY__",   "__BTN__",    "__CLICKS__", "__REF__",
    "__PTS__", "__TXT__", "__SPEC__", "__CODE__", "/*CURSOR*/", "/*PARSED*/",
};

// Every script with ordinary arguments, by name.
std::vector<std::pair<std::string, std::string>> every_script() {
  // These arguments must hold no placeholder name: texts keep such names as sent, and the search
  // for left-over placeholders would then fail. A new builder is covered by that search only once
  // it is listed here.
  return {
      {"eval", page_scripts::eval("return 1;")},
      {"read", page_scripts::read()},
      {"read_html", page_scripts::read_html()},
      {"snapshot", page_scripts::snapshot()},
      {"click", page_scripts::click(10, 20, 0, 1)},
      {"click_ref", page_scripts::click_ref(3)},
      {"move", page_scripts::move(10, 20)},
      {"scroll", page_scripts::scroll(10, 20, 0, 300)},
      {"draw", page_scripts::draw({{1, 2}, {30, 40}}, 0)},
      {"type", page_scripts::type("hello")},
      {"type_ref", page_scripts::type_ref(3, "hello")},
      {"paste", page_scripts::paste("hello", 10, 20)},
      {"key", page_scripts::key("ctrl+a")},
  };
}

TEST(PageScriptsTest, EveryScriptIsOneFunctionCallWithNoPlaceholderLeft) {
  for (const auto& [name, script] : every_script()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(script.starts_with("(function(){")) << script.substr(0, 40);
    EXPECT_TRUE(script.ends_with("})()")) << script.substr(script.size() - 40);
    for (const char* placeholder : kPlaceholderNames) {
      EXPECT_THAT(script, Not(HasSubstr(placeholder)));
    }
  }
}

// The line feed after the opening brace is part of the expected text, so the cursor functions have
// to be the very first thing in the function body.
TEST(PageScriptsTest, PointerScriptsBeginWithTheCursorFunctions) {
  const std::string pointer_scripts[] = {
      page_scripts::click(1, 2, 0, 1),
      page_scripts::move(1, 2),
      page_scripts::draw({{1, 2}, {3, 4}}, 0),
  };
  for (const auto& script : pointer_scripts) {
    EXPECT_TRUE(script.starts_with("(function(){\nfunction __pc(x,y){")) << script.substr(0, 60);
    EXPECT_THAT(script, HasSubstr("function __pr(x,y){"));
  }
  // These two take a point as well, yet their scripts must not carry the cursor functions.
  for (const auto& script : {page_scripts::scroll(1, 2, 3, 4), page_scripts::paste("t", 1, 2)}) {
    EXPECT_THAT(script, Not(HasSubstr("function __pc")));
  }
}

TEST(PageScriptsTest, NumbersTakeTheirShortestFormWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.30000000000000004 needs all 17 digits, since 0.3 reads back as a different double. 1e21 is
  // where JavaScript's own number formatting would switch to an exponent. Negative zero keeps its
  // sign, and the last three rows take the names that script_number returns before it reaches
  // to_chars.
  const Case cases[] = {
      {120, "120"},
      {120.5, "120.5"},
      {-40, "-40"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {-123456.789, "-123456.789"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string t = c.text;
    // The value is tried in the first and last slot of a declaration, so both the comma and the
    // semicolon after it are checked.
    EXPECT_THAT(page_scripts::scroll(c.value, 1, 2, 3),
                HasSubstr("var x=" + t + ",y=1,dx=2,dy=3;"));
    EXPECT_THAT(page_scripts::scroll(1, 2, 3, c.value),
                HasSubstr("var x=1,y=2,dx=3,dy=" + t + ";"));
    EXPECT_THAT(page_scripts::move(4, c.value), HasSubstr("var x=4,y=" + t + ";"));
    EXPECT_THAT(page_scripts::paste("", c.value, 5), HasSubstr("var x=" + t + ",y=5,"));
  }
  // The largest double is written out whole: 309 digits.
  const auto largest = page_scripts::move(std::numeric_limits<double>::max(), 0);
  // The shortest digits of this double are 17976931348623157. The zero after them fits the exact
  // expansion (...15708...) as well as one padded with zeros, so the check does not depend on how
  // the library fills the remaining places.
  EXPECT_THAT(largest, HasSubstr("var x=179769313486231570"));
  EXPECT_THAT(largest, Not(HasSubstr("e+")));
}

TEST(PageScriptsTest, ButtonAndClickCountAreOneDigit) {
  struct Case {
    std::uint8_t button;
    int clicks;
    const char* text;
  };
  // Buttons 1 and 255 both fall back to 0, as only 2 is kept. Click counts 0 and -5 are raised to
  // 1, and 12 is lowered to 9, so the count stays a single digit.
  const Case cases[] = {
      {0, 1, "btn=0,clicks=1;"},  {2, 1, "btn=2,clicks=1;"},   {0, 2, "btn=0,clicks=2;"},
      {1, 1, "btn=0,clicks=1;"},  {255, 1, "btn=0,clicks=1;"}, {0, 0, "btn=0,clicks=1;"},
      {0, -5, "btn=0,clicks=1;"}, {0, 12, "btn=0,clicks=9;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(page_scripts::click(7, 8, c.button, c.clicks),
                HasSubstr("var x=7,y=8," + std::string(c.text)));
  }
  // The draw script takes its button through the same mapping: 2 stays, 1 becomes 0.
  EXPECT_THAT(page_scripts::draw({{0, 0}, {1, 1}}, 2), HasSubstr(",btn=2;"));
  EXPECT_THAT(page_scripts::draw({{0, 0}, {1, 1}}, 1), HasSubstr(",btn=0;"));
}

TEST(PageScriptsTest, TextsAreJsonStringLiterals) {
  struct Case {
    std::string text;
    std::string literal;
  };
  // The explicit length 5 keeps the zero byte inside the string; without it the text would end at
  // "nul". The last row is split into adjacent literals because a hex escape takes in every hex
  // digit that follows, so the letter b would become part of it.
  const Case cases[] = {
      {"hello", R"("hello")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"one\ntwo\r\tthree", R"("one\ntwo\r\tthree")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"</script><!--", R"("</script><!--")"},
      {"');alert(1);('", R"("');alert(1);('")"},
      // Bytes that are not UTF-8 become U+FFFD.
      {"a\xff"
       "b\xc3",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_THAT(page_scripts::type(c.text), HasSubstr("var txt=" + c.literal + ";"));
    EXPECT_THAT(page_scripts::type_ref(9, c.text), HasSubstr("var ref='9',txt=" + c.literal + ";"));
    EXPECT_THAT(page_scripts::paste(c.text, 1, 2), HasSubstr("txt=" + c.literal + ";"));
    EXPECT_THAT(page_scripts::key(c.text), HasSubstr("var spec=" + c.literal + ";"));
  }
}

// The text is filled in last, so type_ref's 4 goes into the template's __REF__ and not into the
// one in the text. The text's own __TXT__ survives as well, because replace_every resumes its
// search behind the value it has just inserted.
TEST(PageScriptsTest, TextsHoldingPlaceholderNamesStayAsSent) {
  const std::string names = "__X__ __Y__ __REF__ __TXT__ __SPEC__ __CODE__ /*CURSOR*/";
  const std::string literal = "\"" + names + "\"";
  EXPECT_THAT(page_scripts::type(names), HasSubstr("var txt=" + literal + ";"));
  EXPECT_THAT(page_scripts::type_ref(4, names), HasSubstr("var ref='4',txt=" + literal + ";"));
  EXPECT_THAT(page_scripts::paste(names, 5, 6), HasSubstr("var x=5,y=6,txt=" + literal + ";"));
  EXPECT_THAT(page_scripts::key(names), HasSubstr("var spec=" + literal + ";"));
  // The cursor functions appear only where the template asks for them.
  EXPECT_THAT(page_scripts::paste(names, 5, 6), Not(HasSubstr("function __pc")));

  const std::string code = "return '" + names + "';";
  const auto script = page_scripts::eval(code);
  EXPECT_THAT(script, HasSubstr("(function(){" + code + "\n})()"));
  EXPECT_THAT(script, Not(HasSubstr("function __pc")));
}

TEST(PageScriptsTest, CodeIsPlacedExactlyAsSent) {
  // The second code ends in a line comment: the line feed placed after the code closes it,
  // otherwise the comment would swallow the brackets that end the function. The third holds a byte
  // that is not UTF-8, which must pass unchanged because code skips the JSON step that texts go
  // through.
  const std::string codes[] = {
      R"(return "a\n" + 'b\\c';)",
      "return document.title // the title",
      "const s = `multi\nline \xff`;\nreturn s;",
      "",
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    const auto script = page_scripts::eval(code);
    // A thrown value without a message is still reported: for a thrown null, (e&&e.message)||e
    // gives null and String turns it into "null".
    EXPECT_EQ(script,
              "(function(){try{var __r=(function(){" + code +
                  "\n})();return (typeof __r==='string')?__r.slice(0,40000):__r;}catch(e){return "
                  "{error:String((e&&e.message)||e)};}})()");
  }
}

TEST(PageScriptsTest, RefsAreDecimalAndExact) {
  // The largest ref, 18446744073709551615, lies beyond 2^53 and would be rounded as a JavaScript
  // number. The quotes around it in the script keep every digit.
  for (const std::uint64_t ref :
       {std::uint64_t{0}, std::uint64_t{42}, std::numeric_limits<std::uint64_t>::max()}) {
    const auto text = std::to_string(ref);
    EXPECT_THAT(page_scripts::click_ref(ref), HasSubstr("var ref='" + text + "';"));
    EXPECT_THAT(page_scripts::type_ref(ref, "x"), HasSubstr("var ref='" + text + "',"));
  }
}

TEST(PageScriptsTest, PointsAreAJsonArrayOfXAndY) {
  struct Case {
    std::vector<DrawPoint> points;
    const char* array;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{{1, 2}}, R"([{"x":1,"y":2}])"},
      {{{10, 20}, {30.5, -4}, {0, 1e21}},
       R"([{"x":10,"y":20},{"x":30.5,"y":-4},{"x":0,"y":1000000000000000000000}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    const auto script = page_scripts::draw(c.points, 0);
    const std::string prefix = "var pts=";
    const auto at = script.find(prefix);
    ASSERT_NE(at, std::string::npos);
    // The array holds only numbers and the keys x and y, so the first ",btn=" after it marks its
    // end.
    const auto end = script.find(",btn=", at);
    ASSERT_NE(end, std::string::npos);
    const auto array = script.substr(at + prefix.size(), end - at - prefix.size());
    EXPECT_EQ(array, c.array);
    const auto parsed = nlohmann::json::parse(array);
    // This has to stop the test on a mismatch, because the loop below indexes the parsed array by
    // the input's size.
    ASSERT_EQ(parsed.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      // Exact comparison is right here: the shortest form reads back as the same double, 1e21
      // included.
      EXPECT_EQ(parsed[i]["x"].get<double>(), c.points[i].x);
      EXPECT_EQ(parsed[i]["y"].get<double>(), c.points[i].y);
    }
  }
}

}  // namespace
}  // namespace tavolen::app::browser
