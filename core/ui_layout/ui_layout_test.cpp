/*
 * Checks how a layout tree turns into JSON and back. Reading accepts objects as well as positional
 * arrays and fills in absent props and children; writing leaves those two out when they are null
 * or empty. The tests go from full round trips to exact output text, then accepted inputs and
 * exact error texts. Inputs pass through the project's own JSON reader first, so its treatment of
 * things like repeated keys is part of what is tested.
 */
#include "core/ui_layout/ui_layout.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_reader.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

// On a bad text the test is marked failed and goes on with a null value.
json parse(std::string_view text) {
  auto parsed = jsonrpc::read_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? parsed->value : json();
}

// For texts that must read as a layout; a refusal marks the test failed and yields an empty
// layout, so the comparison that follows fails as well.
UiLayout read_layout(std::string_view text) {
  auto layout = UiLayout::from_json_value(parse(text));
  EXPECT_TRUE(layout.has_value()) << text << ": " << layout.error().to_string();
  return layout.value_or(UiLayout{});
}

// The two empty braces are null props and no children, the same state the reader gives a node that
// names neither.
Node layout_leaf(std::string id, std::string kind) {
  return Node{std::move(id), std::move(kind), {}, {}};
}

// Mixes the shapes that could get lost on the way: nested objects, a fraction, an array with a
// null as props, nodes without props, and children two levels deep.
UiLayout rich_layout() {
  return UiLayout{
      Node{"root",
           "page",
           json{{"title", "Home"}, {"columns", 12}, {"grid", {{"gap", 1.5}, {"dense", true}}}},
           {Node{"side",
                 "column",
                 json{{"width", 3}},
                 {layout_leaf("clock", "clock"), layout_leaf("notes", "notes")}},
            Node{"main",
                 "column",
                 json::array({1, "two", nullptr}),
                 {Node{"chart", "chart", json{{"series", json::array({1, 2, 3})}}, {}}}},
            layout_leaf("empty", "spacer")}}};
}

TEST(UiLayoutTest, RichLayoutRoundTripsThroughAValue) {
  const UiLayout layout = rich_layout();
  const json value = layout.serialize();
  EXPECT_EQ(UiLayout::from_json_value(value), layout);
  // The conversion runs on a temporary copy, so `layout` stays intact for the check that follows.
  EXPECT_EQ(UiLayout(layout).into_json_value(), value);
  // Through the stored compact text as well.
  EXPECT_EQ(UiLayout::from_json_value(parse(jsonrpc::write_json(value))), layout);
}

TEST(UiLayoutTest, ValueWritesSortedKeysAndLeavesOutEmptyMembers) {
  UiLayout layout{Node{"r",
                       "page",
                       json{{"b", 1}, {"a", json{{"z", 0}, {"y", 1}}}},
                       {layout_leaf("c", "clock"), Node{"n", "note", json(), {}}}}};
  // The plain value sorts the members of each node, so "children" comes before "id".
  EXPECT_EQ(jsonrpc::write_json(layout.serialize()),
            R"({"root":{"children":[{"id":"c","kind":"clock"},{"id":"n","kind":"note"}],)"
            R"("id":"r","kind":"page","props":{"a":{"y":1,"z":0},"b":1}}})");
  // The ordered form keeps id, kind, props, children for the node itself, but the keys inside
  // props are still sorted: "b" was given first and "a" is written first.
  EXPECT_EQ(to_ordered_json(layout).dump(),
            R"({"root":{"id":"r","kind":"page","props":{"a":{"y":1,"z":0},"b":1},)"
            R"("children":[{"id":"c","kind":"clock"},{"id":"n","kind":"note"}]}})");

  // Falsy props that are not null are kept.
  const UiLayout falsy{Node{"r", "page", json(false), {}}};
  // Only null counts as absent, so false must not be dropped by a plain truth test.
  EXPECT_EQ(jsonrpc::write_json(falsy.serialize()),
            R"({"root":{"id":"r","kind":"page","props":false}})");
}

// In array form the position names the member: id, kind, props, children. The last two may be left
// off, so ["a", "page"] is a whole node. Both the layout and its nodes accept this form, and with
// a repeated key the last value wins.
TEST(UiLayoutTest, ReadsObjectAndArrayForms) {
  const struct {
    const char* text;
    UiLayout expected;
  } cases[] = {
      {R"({"root": {"id": "a", "kind": "page"}})", UiLayout{layout_leaf("a", "page")}},
      {R"({"root": ["a", "page"]})", UiLayout{layout_leaf("a", "page")}},
      {R"([["a", "page"]])", UiLayout{layout_leaf("a", "page")}},
      {R"({"root": {"id": "a", "kind": "page", "title": "x", "children": []}})",
       UiLayout{layout_leaf("a", "page")}},
      {R"({"root": {"id": "a", "kind": "page", "props": null}})",
       UiLayout{layout_leaf("a", "page")}},
      {R"({"root": ["a", "page", null]})", UiLayout{layout_leaf("a", "page")}},
      {R"({"root": ["a", "page", {"k": 1}, [["b", "leaf"]]]})",
       UiLayout{Node{"a", "page", json{{"k", 1}}, {layout_leaf("b", "leaf")}}}},
      {R"({"root": {"id": "a", "id": "b", "kind": "page"}})", UiLayout{layout_leaf("b", "page")}},
      {R"({"other": 1, "root": {"kind": "", "id": ""}})", UiLayout{layout_leaf("", "")}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_layout(c.text), c.expected) << c.text;

  // An extra key is dropped and not written back.
  EXPECT_EQ(jsonrpc::write_json(read_layout(R"({"root": {"id": "a", "kind": "page", "title": "x",
                                                "props": null, "children": []}})")
                                    .serialize()),
            R"({"root":{"id":"a","kind":"page"}})");
}

// Pins the wording, since the store passes these texts on inside its own errors. An array that is
// too short names the full count of 4 elements, even though two are enough; one that is too long
// names its own length. Null is fine for props but refused for children.
TEST(UiLayoutTest, RejectsMalformedValuesWithFixedTexts) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"root": ["a"]})", "invalid length 1, expected struct Node with 4 elements"},
      {R"({"root": []})", "invalid length 0, expected struct Node with 4 elements"},
      {R"([])", "invalid length 0, expected struct UiLayout with 1 element"},
      {R"([{"id": "a", "kind": "page"}, 1])", "invalid length 2, expected fewer elements in array"},
      {R"({"root": ["a", "b", null, [], 5]})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"root": {"id": "a", "kind": "page", "children": null}})",
       "invalid type: null, expected a sequence"},
      {R"({"root": ["a", "page", null, null]})", "invalid type: null, expected a sequence"},
      {R"({"root": {"id": "a", "kind": "page", "children": {}}})",
       "invalid type: map, expected a sequence"},
      {R"({"root": {"id": "a", "kind": "page", "children": [5]}})",
       "invalid type: integer `5`, expected struct Node"},
      {R"({"root": {"id": "a", "kind": "page", "children": [{"id": "b"}]}})",
       "missing field `kind`"},
      {R"({})", "missing field `root`"},
      {R"({"root": {}})", "missing field `id`"},
      {R"({"root": {"kind": "page"}})", "missing field `id`"},
      {R"({"root": {"id": 1, "kind": "page"}})", "invalid type: integer `1`, expected a string"},
      {R"({"root": {"id": "a", "kind": true}})", "invalid type: boolean `true`, expected a string"},
      {R"({"root": {"id": "a", "kind": 2.5}})",
       "invalid type: floating point `2.5`, expected a string"},
      {R"({"root": {"id": "a", "kind": ["page"]}})", "invalid type: sequence, expected a string"},
      {R"({"root": 5})", "invalid type: integer `5`, expected struct Node"},
      {R"({"root": null})", "invalid type: null, expected struct Node"},
      {R"("page")", "invalid type: string \"page\", expected struct UiLayout"},
      // A bad value is reported before a missing key.
      {R"({"root": {"kind": 5}})", "invalid type: integer `5`, expected a string"},
      // Members are read in the value's sorted key order.
      {R"({"root": {"id": 5, "kind": "k", "children": null}})",
       "invalid type: null, expected a sequence"},
  };
  // The last case shows the reading order: "children" sorts before "id", so its null is reported
  // although the id is wrong as well.
  for (const auto& c : cases) {
    const auto layout = UiLayout::from_json_value(parse(c.text));
    ASSERT_FALSE(layout.has_value()) << c.text;
    EXPECT_EQ(layout.error().to_string(), c.error) << c.text;
  }
}

TEST(UiLayoutTest, DefaultsOfAnAbsentMember) {
  const UiLayout layout = read_layout(R"({"root": {"id": "a", "kind": "page"}})");
  // Absent props read as null, not as an empty object. An empty object would be written back and
  // change the stored text.
  EXPECT_TRUE(layout.root.props.is_null());
  EXPECT_TRUE(layout.root.children.empty());
  EXPECT_EQ(jsonrpc::write_json(layout.serialize()), R"({"root":{"id":"a","kind":"page"}})");
}

}  // namespace
}  // namespace tavolen::core::ui_layout
