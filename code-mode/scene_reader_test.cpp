/*
 * Checks Scene::from_value from both sides: scenes it must read, and input it must refuse with an
 * exact message. Most cases go through read_ok or a plain json::parse, where no given_twice is
 * passed and duplicates cannot be noticed. The last two tests go through read_text, which uses
 * jsonrpc::read_json and hands its knowledge of repeated members to the reader.
 */
#include <gtest/gtest.h>

#include "code-mode/scene.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::code_mode {
namespace {

using nlohmann::json;

Scene read_ok(const char* text) {
  auto scene = Scene::from_value(json::parse(text));
  EXPECT_TRUE(scene.has_value()) << text << ": " << scene.error();
  // After a failed read the expectation above has already reported it; the empty scene lets the
  // remaining cases run instead of throwing.
  return scene.value_or(Scene{});
}

TEST(SceneReader, ReadsEveryOpKind) {
  // The rows also fix what is tolerated: a missing "ops", unknown members such as "title" and
  // "extra", negative sizes, and integers where doubles are stored. An empty string stays a
  // present value, while null gives an absent one.
  const struct {
    const char* text;
    Scene scene;
  } cases[] = {
      {"{}", Scene{}},
      {R"({"ops": [], "title": 1})", Scene{}},
      {R"({"ops": [{"op": "rect", "x": 1, "y": -3.5, "w": 7, "h": 0.25, "fill": "red",
                    "on_click": "go"}]})",
       Scene{{{SceneOp::Rect{1, -3.5, 7, 0.25, "red", "go"}}}}},
      {R"({"ops": [{"op": "rect", "x": 0, "y": 0, "w": -1, "h": 1, "fill": null}]})",
       Scene{{{SceneOp::Rect{0, 0, -1, 1}}}}},
      {R"({"ops": [{"op": "circle", "cx": 1e30, "cy": 2, "r": -4, "on_click": ""}]})",
       Scene{{{SceneOp::Circle{1e30, 2, -4, std::nullopt, ""}}}}},
      {R"({"ops": [{"op": "line", "x1": 1, "y1": 2, "x2": 3, "y2": 4, "stroke": "#ccc"}]})",
       Scene{{{SceneOp::Line{1, 2, 3, 4, "#ccc"}}}}},
      {R"({"ops": [{"op": "text", "x": 1, "y": 2, "text": "", "size": 12, "extra": true}]})",
       Scene{{{SceneOp::Text{1, 2, "", std::nullopt, 12}}}}},
      {R"({"ops": [{"op": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1},
                   {"op": "text", "x": 0, "y": 0, "text": "a", "fill": "blue", "size": null}]})",
       Scene{{{SceneOp::Line{0, 0, 1, 1}}, {SceneOp::Text{0, 0, "a", "blue"}}}}},
  };
  for (const auto& c : cases) {
    const Scene scene = read_ok(c.text);
    EXPECT_EQ(scene, c.scene) << c.text;
    // Written and read again, the scene stays the same.
    EXPECT_EQ(Scene::from_value(scene.serialize()), scene) << c.text;
  }
  // The null fill must not come back as a null member: it was read as absent, so serialize leaves
  // the key out.
  EXPECT_FALSE(read_ok(R"({"ops": [{"op": "rect", "x": 0, "y": 0, "w": 1, "h": 1, "fill": null}]})")
                   .serialize()["ops"][0]
                   .contains("fill"));
}

TEST(SceneReader, RefusesTheFirstProblemWithItsDescription) {
  // Rows run from the outermost check inwards: the scene itself, "ops", the op's shape, its tag,
  // then its fields. "Rect" shows that tags are case-sensitive. In the last row two good ops come
  // first, so the message has to count from zero and say op 2.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"null", "invalid scene: invalid type: null, expected struct Scene"},
      {R"("ops")", "invalid scene: invalid type: string \"ops\", expected struct Scene"},
      {"[[]]", "invalid scene: invalid type: sequence, expected struct Scene"},
      {R"({"ops": null})", "invalid scene: invalid type: null, expected a sequence for `ops`"},
      {R"({"ops": {}})", "invalid scene: invalid type: map, expected a sequence for `ops`"},
      {R"({"ops": [7]})",
       "invalid scene: op 0: invalid type: integer `7`, expected internally tagged enum SceneOp"},
      {R"({"ops": [{"x": 1}]})", "invalid scene: op 0: missing field `op`"},
      {R"({"ops": [{"op": "Rect"}]})",
       "invalid scene: op 0: unknown variant `Rect`, expected one of `rect`, `circle`, `line`, "
       "`text`"},
      {R"({"ops": [{"op": "square"}]})",
       "invalid scene: op 0: unknown variant `square`, expected one of `rect`, `circle`, `line`, "
       "`text`"},
      {R"({"ops": [{"op": "rect", "x": 0, "y": 0, "w": 1}]})",
       "invalid scene: op 0: missing field `h`"},
      {R"({"ops": [{"op": "text", "x": "1", "y": 0, "text": "t"}]})",
       "invalid scene: op 0: invalid type: string \"1\", expected f64 for `x`"},
      {R"({"ops": [{"op": "circle", "cx": 0, "cy": null, "r": 1}]})",
       "invalid scene: op 0: invalid type: null, expected f64 for `cy`"},
      {R"({"ops": [{"op": "text", "x": 0, "y": 0, "text": 5}]})",
       "invalid scene: op 0: invalid type: integer `5`, expected a string"},
      {R"({"ops": [{"op": "line", "x1": 0, "y1": 0, "x2": 0, "y2": 0, "stroke": false}]})",
       "invalid scene: op 0: invalid type: boolean `false`, expected a string"},
      {R"({"ops": [{"op": "line", "x1": 0, "y1": 0, "x2": 0, "y2": 0},
                   {"op": "circle", "cx": 0, "cy": 0, "r": 1},
                   {"op": "rect", "x": true, "y": 0, "w": 1, "h": 1}]})",
       "invalid scene: op 2: invalid type: boolean `true`, expected f64 for `x`"},
  };
  for (const auto& c : cases) {
    const auto scene = Scene::from_value(json::parse(c.text));
    // ASSERT rather than EXPECT, because error() may only be called when there is no value.
    ASSERT_FALSE(scene.has_value()) << c.text;
    EXPECT_EQ(scene.error(), c.error) << c.text;
  }
}

// The scene as a request brings it: parsed by the strict reader, which
// tells the scene which members it saw twice.
std::expected<Scene, std::string> read_text(const char* text) {
  auto parsed = jsonrpc::read_json(text);
  // The "test: " prefix keeps a typo in a test's JSON from passing for one of the reader's own
  // messages.
  if (!parsed) return std::unexpected("test: not JSON: " + parsed.error().to_string());
  // The callback captures parsed by reference, which holds because from_value calls it only while
  // it runs and keeps no copy.
  return Scene::from_value(parsed->value,
                           [&](const json::json_pointer& object, std::string_view name) {
                             return parsed->has_duplicate(object, name);
                           });
}

TEST(SceneReader, RefusesATagOrFieldGivenTwice) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each input would be a valid scene if the last value simply won, so only the duplicate check
  // can refuse it. In the first row the tag ends as "circle" and all circle fields are there. In
  // the third, the last "size" is null, which alone would count as absent. The last row repeats
  // "ops" itself, so its message carries no op index.
  const Case cases[] = {
      {R"({"ops": [{"op": "rect", "op": "circle", "cx": 0, "cy": 0, "r": 1}]})",
       "invalid scene: op 0: duplicate field `op`"},
      {R"({"ops": [{"op": "rect", "x": 0, "y": 0, "w": 1, "h": 1, "w": 2}]})",
       "invalid scene: op 0: duplicate field `w`"},
      {R"({"ops": [{"op": "line", "x1": 0, "y1": 0, "x2": 0, "y2": 0},
                   {"op": "text", "x": 0, "y": 0, "text": "a", "size": 3, "size": null}]})",
       "invalid scene: op 1: duplicate field `size`"},
      {R"({"ops": [{"op": "circle", "cx": 0, "cy": 0, "r": 1, "fill": "red", "fill": "blue"}]})",
       "invalid scene: op 0: duplicate field `fill`"},
      {R"({"ops": [], "ops": [{"op": "rect", "x": 0, "y": 0, "w": 1, "h": 1}]})",
       "invalid scene: duplicate field `ops`"},
  };
  // Each message must match whole, which also proves that the pointer passed for an op leads to
  // the right object: "size" is repeated in op 1, not in op 0.
  for (const auto& c : cases) {
    const auto scene = read_text(c.text);
    ASSERT_FALSE(scene.has_value()) << c.text;
    EXPECT_EQ(scene.error(), c.error) << c.text;
  }
}

// The reader asks about a member only when it looks it up. "note" on the scene and "extra" on the
// op are never looked up, so repeating them goes unnoticed by design of the lookup.
TEST(SceneReader, AMemberItDoesNotNameMayBeGivenTwice) {
  const auto scene = read_text(
      R"({"note": 1, "note": 2, "ops": [{"op": "rect", "x": 0, "y": 0, "w": 1, "h": 1,
          "extra": true, "extra": false}]})");
  // Stops here on failure, since the next line reads through the expected value.
  ASSERT_TRUE(scene.has_value()) << scene.error();
  EXPECT_EQ(scene->ops.size(), 1u);
}

}  // namespace
}  // namespace tavolen::code_mode
