/*
 * Pins the texts that describe widgets and the layout: the catalog with its schemas, the list of
 * available widgets, the outline of a node tree, the framed current layout and the code-mode
 * guidance. The kind list and the outline are compared whole, the longer bodies by their start,
 * end or a piece in between. Bodies are optional, so a test that reads one first checks that it is
 * there.
 */
#include "core/ui_layout/layout_fragments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/ui_layout/code_mode_fragment.h"
#include "core/ui_layout/layout_outline.h"
#include "core/ui_layout/widget_catalog.h"

namespace tavolen::core::ui_layout {
namespace {

using nlohmann::json;

Node outline_node(std::string id, std::string kind, json props, std::vector<Node> children = {}) {
  return Node{std::move(id), std::move(kind), std::move(props), std::move(children)};
}

// The order of the kinds matters beyond the list itself, because later checks reach entries by
// position: 0 is counter, 7 is link_grid and 12 is clock. Clock must have no "required" in its
// schema, and the other kinds must have it.
TEST(WidgetCatalog, ListsTheFourteenKindsInOrderWithObjectSchemas) {
  const auto& catalog = widget_catalog();
  std::vector<std::string> kinds;
  for (const auto& widget : catalog) {
    kinds.push_back(widget.kind);
    EXPECT_EQ(widget.props["type"], "object") << widget.kind;
    EXPECT_TRUE(widget.props["properties"].is_object()) << widget.kind;
    EXPECT_EQ(widget.props.contains("required"), widget.kind != "clock") << widget.kind;
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"counter", "list", "table", "line_chart", "bar_chart",
                                             "pie", "image", "link_grid", "embed", "markdown_blob",
                                             "calendar_tile", "progress", "clock", "code_mode"}));
  // Compares addresses: the two calls must return the same object, not equal copies.
  EXPECT_EQ(&widget_catalog(), &catalog);
  EXPECT_EQ(catalog[0].props["required"], json::parse(R"(["value","label"])"));
  EXPECT_EQ(catalog[0].props["properties"]["trend"],
            json::parse(R"({"type":"string","enum":["up","down","flat"]})"));
  EXPECT_EQ(catalog[7].props["properties"]["items"]["items"]["required"],
            json::parse(R"(["title","url"])"));
  EXPECT_NE(catalog[12].description.find("ticks itself \u2014 no data source"), std::string::npos);
}

TEST(AvailableWidgets, OneLinePerKindUnderTheHeadingOrNothingWhenEmpty) {
  EXPECT_EQ(AvailableWidgetsFragment({}).body(), std::nullopt);
  const auto body = AvailableWidgetsFragment(widget_catalog()).body();
  // FAIL returns from the test, so the body can be dereferenced below without another check.
  if (!body) FAIL() << "the fragment has no body";
  EXPECT_TRUE(body->starts_with(
      "UI widgets you can place with mutate_ui (fetch schemas via widget_catalog/list):\n"
      "- counter: A single numeric value with an optional trend arrow and sparkline.\n"));
  // A heading and 14 widget lines joined by line feeds hold 14 of them; a fifteenth would mean a
  // trailing one.
  EXPECT_EQ(std::count(body->begin(), body->end(), '\n'), 14);
  EXPECT_NE(body->back(), '\n');
  EXPECT_EQ(body->find("\"type\""), std::string::npos);  // schemas are not written
}

// Null props, props without a title and a title that is the number 7 all leave the title off. The
// child of today comes before q, which shows that a subtree is finished before the next sibling
// starts.
TEST(LayoutOutline, WritesPathKindIdAndStringTitlesDepthFirst) {
  const Node root = outline_node(
      "root", "app", nullptr,
      {outline_node("today", "panel", json{{"title", "Today"}},
                    {outline_node("today-calendar", "calendar_tile", json{{"start", "Today"}})}),
       outline_node("q", "counter", json{{"title", "say \"hi\""}}),
       outline_node("n", "counter", json{{"title", 7}})});
  // Text already in the buffer must survive, since the writer appends.
  std::string out = "kept\n";
  write_layout_outline(root, "/root", out);
  EXPECT_EQ(out,
            "kept\n"
            "/root  app #root\n"
            "/root/children/0  panel #today \"Today\"\n"
            "/root/children/0/children/0  calendar_tile #today-calendar\n"
            "/root/children/1  counter #q \"say \"hi\"\"\n"
            "/root/children/2  counter #n\n");
}

TEST(CurrentLayout, FramesTheOutlineOrHasNoBodyForBlankOutlines) {
  EXPECT_EQ(CurrentLayoutFragment("").body(), std::nullopt);
  EXPECT_EQ(CurrentLayoutFragment(" \n\n  \n").body(), std::nullopt);
  // The leading blanks must stay, and the final line feed must not lead to an empty line before
  // the instructions.
  const auto body =
      CurrentLayoutFragment("  /root  app #root\n/root/children/0  panel #p\n").body();
  if (!body) FAIL() << "the fragment has no body";
  EXPECT_TRUE(
      body->starts_with("The CURRENT UI layout (mutate_ui takes an RFC 6902 JSON Patch "
                        "against THIS exact tree \u2014 use these paths, don't guess):\n"
                        "  /root  app #root\n/root/children/0  panel #p\nTo add a widget, "
                        "append a node `{\"id\":\"<unique>\""));
  EXPECT_TRUE(body->ends_with("(closing hides, not deletes)."));
}

TEST(CodeModeGuidance, EndsWithTheDeclarationInATypeScriptFence) {
  const auto body = CodeModeFragment().body();
  if (!body) FAIL() << "the fragment has no body";
  EXPECT_TRUE(body->starts_with("When no catalog widget fits, build a CUSTOM widget:"));
  EXPECT_NE(body->find("before placing it. Custom widgets run in a Web Worker sandbox."),
            std::string::npos);
  // Searched as one piece, so the prose, the blank line, the opening fence and the first line of
  // the declaration have to be adjacent.
  const std::string fence =
      "to fill the box.\n\nYour cell is typed as `(api: CodeModeApi) => void` against:\n```ts\n"
      "// Auto-generated typed prop API for code-mode cells.\n";
  EXPECT_NE(body->find(fence), std::string::npos);
  EXPECT_TRUE(body->ends_with("): void;\n}\n```"));
}

}  // namespace
}  // namespace tavolen::core::ui_layout
