/*
 * Checks the naming rules with tables of inputs and expected results: how unsafe and ill-formed
 * bytes are replaced, how long names are cut, how clashes get a number and which metadata hides a
 * tool. Two tests pin down that sanitising can give different tools the same name, which is the
 * case distinct_tool_name exists to resolve.
 */
#include "core/mcp/tool_naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;

TEST(SanitizeToolName, ReplacesEveryUnsafeCharacterOnceAndJoinsWithTwoUnderscores) {
  struct Case {
    std::string server, tool, expected;
  };
  // Each expected name holds the "__" joint as well as the replacements: "caf", one "_" for the
  // accented letter, "__" and "t" give "caf___t". The literal with the short sequence is split
  // before "b" because "b" is a hex digit and would otherwise be read as part of the \x82 escape.
  const std::vector<Case> cases = {
      {"Files", "read.file", "Files__read_file"},
      {"my server", "get-item", "my_server__get-item"},
      {"a.b", "c d", "a_b__c_d"},
      {"caf\xC3\xA9", "t", "caf___t"},                 // one accented letter, one "_"
      {"x", "\xE2\x82\xAC\xF0\x9F\x98\x80", "x____"},  // 3- and 4-byte characters
      // Ill-formed bytes: one "_" per run a lossy decoding shows as one U+FFFD.
      {"x",
       "a\xE2\x82"
       "b",
       "x__a_b"},                       // a sequence cut short
      {"x", "\xFF\x80", "x____"},       // bytes that start no character
      {"x", "\xC0\xAF", "x____"},       // an overlong "/" is two stray bytes
      {"x", "\xED\xA0\x80", "x_____"},  // a surrogate is three stray bytes
      {"s", "a/b:c@d", "s__a_b_c_d"},
      {"under_score", "dash-ok9", "under_score__dash-ok9"},
      {"", "", "__"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_tool_name(c.server, c.tool), c.expected) << c.server << " / " << c.tool;
  }
}

TEST(DistinctToolName, AddsTheFirstFreeSuffixWithinTheLimit) {
  // The transparent comparator std::less<> lets contains take a string_view without building a
  // string.
  const std::set<std::string, std::less<>> taken{"s__a", "s__a_2", std::string(128, 'x'),
                                                 std::string(126, 'x') + "_2"};
  const auto is_taken = [&](std::string_view name) { return taken.contains(name); };
  EXPECT_EQ(distinct_tool_name("s__b", is_taken), "s__b");
  EXPECT_EQ(distinct_tool_name("s__a", is_taken), "s__a_3");
  // The full-length name is taken, and so are its first 126 bytes with "_2", so "_3" is the first
  // free one.
  EXPECT_EQ(distinct_tool_name(std::string(128, 'x'), is_taken), std::string(126, 'x') + "_3");
}

TEST(DistinctToolName, ANameWithoutALetterOrDigitLeavesNothing) {
  // The last entry is one accented letter, which is not ASCII and so counts as nothing.
  for (const char* nothing : {"", "...", "_", "-_-", "\xC3\xA9"}) {
    EXPECT_TRUE(tool_name_sanitises_to_nothing(nothing)) << nothing;
  }
  // One ASCII letter or digit anywhere is enough.
  for (const char* something : {"a", "_1", "read.file"}) {
    EXPECT_FALSE(tool_name_sanitises_to_nothing(something)) << something;
  }
}

TEST(SanitizeToolName, CutsToExactly128BytesSoLongNamesMayCollide) {
  const std::string server = "srv";
  // "srv__" takes 5 bytes, so 123 of the 200 letters fit and the differing endings are cut off.
  const std::string stem(200, 't');
  const std::string first = sanitize_tool_name(server, stem + "_one");
  const std::string second = sanitize_tool_name(server, stem + "_two");
  EXPECT_EQ(first.size(), 128u);
  EXPECT_EQ(first.substr(0, 5), "srv__");
  EXPECT_EQ(first, second);
  // A name of exactly 128 bytes stays whole.
  const std::string exact(128 - 5, 'x');
  EXPECT_EQ(sanitize_tool_name(server, exact), "srv__" + exact);
}

TEST(SanitizeToolName, ServersWhoseNamesSanitiseAlikeGiveTheSameToolName) {
  // The space becomes "_", so both calls give "x_y__t".
  EXPECT_EQ(sanitize_tool_name("x y", "t"), sanitize_tool_name("x_y", "t"));
}

TEST(ToolIsModelVisible, HidesOnlyToolsWhoseUiVisibilityListLacksTheModel) {
  struct Case {
    const char* meta;
    bool visible;
  };
  // Metadata of an unexpected shape leaves the tool visible at whichever level it occurs. Only a
  // real array without the exact string "model" hides it, the empty array included.
  const std::vector<Case> cases = {
      {"null", true},
      {"{}", true},
      {R"({"other": 1})", true},
      {R"({"ui": []})", true},
      {R"({"ui": "x"})", true},
      {R"({"ui": {}})", true},
      {R"({"ui": {"visibility": "app"}})", true},
      {R"({"ui": {"visibility": null}})", true},
      {R"({"ui": {"visibility": ["app"]}})", false},
      {R"({"ui": {"visibility": ["app", "user"]}})", false},
      {R"({"ui": {"visibility": []}})", false},
      {R"({"ui": {"visibility": ["app", "model"]}})", true},
      {R"({"ui": {"visibility": ["model"]}})", true},
      {R"({"ui": {"visibility": ["Model", 1, null]}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tool_is_model_visible(json::parse(c.meta)), c.visible) << c.meta;
  }
}

}  // namespace
}  // namespace tavolen::core::mcp
