#include "app/browser/browser_action_args.h"

#include <gtest/gtest.h>

namespace tavolen::app::browser {
namespace {

using nlohmann::json;

TEST(BrowserActionArgsTest, NumbersAreAnyJsonNumberElseZero) {
  const json args = json::parse(
      R"({"x": 120, "y": -40.5, "dx": 1e3, "dy": "12", "x1": null, "x2": true, "y1": [1]})");
  EXPECT_EQ(number_arg(args, "x"), 120.0);
  EXPECT_EQ(number_arg(args, "y"), -40.5);
  EXPECT_EQ(number_arg(args, "dx"), 1000.0);
  for (const char* key : {"dy", "x1", "x2", "y1", "y2"}) {
    EXPECT_EQ(number_arg(args, key), 0.0) << key;
  }
  // Arguments that are not an object give every argument its neutral value.
  for (const json& not_object : {json(), json::array({1, 2}), json("x"), json(3)}) {
    EXPECT_EQ(number_arg(not_object, "x"), 0.0) << not_object;
    EXPECT_EQ(text_arg(not_object, "url"), "") << not_object;
    EXPECT_FALSE(index_arg(not_object, "ref").has_value()) << not_object;
    EXPECT_FALSE(has_arg(not_object, "x")) << not_object;
  }
}

TEST(BrowserActionArgsTest, TextsAreJsonStringsElseEmpty) {
  const json args =
      json::parse(R"({"url": "https://a.test/", "text": "", "code": 5, "keys": null})");
  EXPECT_EQ(text_arg(args, "url"), "https://a.test/");
  EXPECT_EQ(text_arg(args, "text"), "");
  EXPECT_EQ(text_arg(args, "code"), "");
  EXPECT_EQ(text_arg(args, "keys"), "");
  EXPECT_EQ(text_arg(args, "missing"), "");
}

TEST(BrowserActionArgsTest, RefsAndIdsAreNonNegativeIntegers) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {R"({"ref": 0})", 0},
      {R"({"ref": 7})", 7},
      {R"({"ref": 18446744073709551615})", 18446744073709551615u},
      {R"({"ref": -1})", std::nullopt},
      {R"({"ref": 3.0})", std::nullopt},
      {R"({"ref": 2.5})", std::nullopt},
      {R"({"ref": "4"})", std::nullopt},
      {R"({"ref": true})", std::nullopt},
      {R"({"ref": null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(index_arg(json::parse(text), "ref"), expected) << text;
  }
}

TEST(BrowserActionArgsTest, OnlyTheBooleanTrueIsTrusted) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"trusted": true})", true},    {R"({"trusted": false})", false},
      {R"({"trusted": "true"})", false}, {R"({"trusted": 1})", false},
      {R"({"trusted": [true]})", false}, {R"({})", false},
  };
  for (const auto& [text, trusted] : cases) {
    EXPECT_EQ(trusted_arg(json::parse(text)), trusted) << text;
  }
}

TEST(BrowserActionArgsTest, TheRightButtonIsRightInAnyCaseOrTwo) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {R"({"button": "right"})", 2},  {R"({"button": "RIGHT"})", 2},
      {R"({"button": "rIgHt"})", 2},  {R"({"button": 2})", 2},
      {R"({"button": " right"})", 0}, {R"({"button": "righty"})", 0},
      {R"({"button": "middle"})", 0}, {R"({"button": "left"})", 0},
      {R"({"button": 1})", 0},        {R"({"button": 2.0})", 0},
      {R"({"button": -2})", 0},       {R"({"button": "2"})", 0},
      {R"({"button": null})", 0},     {R"({})", 0},
  };
  for (const auto& [text, button] : cases) {
    EXPECT_EQ(button_arg(json::parse(text)), button) << text;
  }
}

TEST(BrowserActionArgsTest, APathKeepsTheElementsWithNumericXAndY) {
  const auto path = path_arg(json::parse(R"({"path": [
      {"x": 1, "y": 2},
      {"x": "3", "y": 4},
      [5, 6],
      {"x": 7.5},
      null,
      {"x": 8, "y": -9.25, "pressure": 1},
      {"y": 10, "x": 11}
  ]})"));
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0].x, 1.0);
  EXPECT_EQ(path[0].y, 2.0);
  EXPECT_EQ(path[1].x, 8.0);
  EXPECT_EQ(path[1].y, -9.25);
  EXPECT_EQ(path[2].x, 11.0);
  EXPECT_EQ(path[2].y, 10.0);
  for (const char* text : {R"({"path": {"x": 1, "y": 2}})", R"({"path": "1,2 3,4"})", R"({})"}) {
    EXPECT_TRUE(path_arg(json::parse(text)).empty()) << text;
  }
}

}  // namespace
}  // namespace tavolen::app::browser
