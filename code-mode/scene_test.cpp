/*
 * Pins the JSON text of serialized scenes, passing Scene::serialize through jsonrpc::write_json.
 * One test covers a mixed scene, one the key set of each op kind with and without its optional
 * fields, and one the odd values: numbers that are not finite, empty texts and characters that
 * need escaping.
 */
#include "code-mode/scene.h"

#include <gtest/gtest.h>

#include <limits>

#include "jsonrpc/json_writer.h"

namespace tavolen::code_mode {
namespace {

// NaN is unequal even to itself, so scenes holding it could not be compared directly; these tests
// compare the written text.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string written(const Scene& scene) { return jsonrpc::write_json(scene.serialize()); }

TEST(SceneTest, WritesARichSceneInPaintingOrder) {
  // The mix shows that ops keep their order while the keys inside each are sorted, and that
  // numbers are written as doubles: 14 becomes 14.0 and 1e21 becomes 1e+21.
  const Scene scene{{
      {SceneOp::Text{4, 8.5, "Total: 12", "#333", 14}},
      {SceneOp::Rect{0, 0, 120.25, 40, "rgba(0,0,0,0.1)", "open-details"}},
      {SceneOp::Line{0, 40, 120, 40, "#ccc"}},
      {SceneOp::Circle{10, 20, 5, "red", "dot-1"}},
      {SceneOp::Rect{1e21, -0.5, 1.0 / 3.0, 0.1}},
  }};
  // One piece uses the raw string delimiter j because its colour value ends in a parenthesis
  // followed by a quote, which would close a plain raw string.
  EXPECT_EQ(written(scene),
            R"({"ops":[)"
            R"({"fill":"#333","op":"text","size":14.0,"text":"Total: 12","x":4.0,"y":8.5},)"
            R"j({"fill":"rgba(0,0,0,0.1)","h":40.0,"on_click":"open-details","op":"rect",)j"
            R"("w":120.25,"x":0.0,"y":0.0},)"
            R"({"op":"line","stroke":"#ccc","x1":0.0,"x2":120.0,"y1":40.0,"y2":40.0},)"
            R"({"cx":10.0,"cy":20.0,"fill":"red","on_click":"dot-1","op":"circle","r":5.0},)"
            R"({"h":0.1,"op":"rect","w":0.3333333333333333,"x":1e+21,"y":-0.5}]})");
}

TEST(SceneTest, KeysOfEachKind) {
  const auto keys = [](const SceneOp& op) {
    std::vector<std::string> names;
    // The value needs a name: items() refers to it, so it must live as long as the loop.
    const nlohmann::json value = Scene{{op}}.serialize();
    for (const auto& [key, member] : value.at("ops").at(0).items()) names.push_back(key);
    return names;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys({SceneOp::Rect{1, 2, 3, 4, "f", "c"}}),
            (Keys{"fill", "h", "on_click", "op", "w", "x", "y"}));
  // Fields left out of the braces take their nullopt defaults, and their keys must be missing
  // rather than null.
  EXPECT_EQ(keys({SceneOp::Rect{1, 2, 3, 4}}), (Keys{"h", "op", "w", "x", "y"}));
  EXPECT_EQ(keys({SceneOp::Circle{1, 2, 3, "f", "c"}}),
            (Keys{"cx", "cy", "fill", "on_click", "op", "r"}));
  EXPECT_EQ(keys({SceneOp::Circle{1, 2, 3}}), (Keys{"cx", "cy", "op", "r"}));
  EXPECT_EQ(keys({SceneOp::Line{1, 2, 3, 4, "s"}}), (Keys{"op", "stroke", "x1", "x2", "y1", "y2"}));
  EXPECT_EQ(keys({SceneOp::Line{1, 2, 3, 4}}), (Keys{"op", "x1", "x2", "y1", "y2"}));
  EXPECT_EQ(keys({SceneOp::Text{1, 2, "t", "f", 3}}),
            (Keys{"fill", "op", "size", "text", "x", "y"}));
  EXPECT_EQ(keys({SceneOp::Text{1, 2, "t"}}), (Keys{"op", "text", "x", "y"}));
}

TEST(SceneTest, EdgeCases) {
  // Compare the two text rows: without a size the key is missing, with a NaN size it is there as
  // null. In the last row the non-ASCII bytes come out unchanged, while the quote, the newline and
  // the backslash are escaped. Those bytes sit in a literal of their own because raw strings do
  // not process \x escapes.
  const struct {
    const char* name;
    Scene scene;
    const char* text;
  } cases[] = {
      {"empty_scene", Scene{}, R"({"ops":[]})"},
      {"text_without_size", Scene{{{SceneOp::Text{1, 2, "t"}}}},
       R"({"ops":[{"op":"text","text":"t","x":1.0,"y":2.0}]})"},
      {"text_with_nan_size", Scene{{{SceneOp::Text{1, 2, "t", std::nullopt, kNaN}}}},
       R"({"ops":[{"op":"text","size":null,"text":"t","x":1.0,"y":2.0}]})"},
      {"line_with_infinite_x1", Scene{{{SceneOp::Line{kInfinity, 0, -kInfinity, 1}}}},
       R"({"ops":[{"op":"line","x1":null,"x2":null,"y1":0.0,"y2":1.0}]})"},
      {"circle_numbers_keep_a_decimal_point", Scene{{{SceneOp::Circle{10, 20, 5}}}},
       R"({"ops":[{"cx":10.0,"cy":20.0,"op":"circle","r":5.0}]})"},
      {"rect_with_nan_corner", Scene{{{SceneOp::Rect{kNaN, 0, 1, 1, "", ""}}}},
       R"({"ops":[{"fill":"","h":1.0,"on_click":"","op":"rect","w":1.0,"x":null,"y":0.0}]})"},
      {"texts_pass_through", Scene{{{SceneOp::Text{0, 0, "a\"b\n\xC3\xA9", "\\"}}}},
       R"({"ops":[{"fill":"\\","op":"text","text":"a\"b\n)"
       "\xC3\xA9"
       R"(","x":0.0,"y":0.0}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.scene), c.text) << c.name;
}

}  // namespace
}  // namespace tavolen::code_mode
