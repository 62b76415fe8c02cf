/*
 * Builds the list of widget kinds the dashboard knows, each with a description and a JSON Schema
 * for its props. Small helpers make the schema pieces, object_schema joins them, and build_catalog
 * adds one entry for each widget in a fixed order. The result is built on the first call of
 * widget_catalog and shared by later callers. Nothing here checks a layout against the schemas;
 * the code only supplies the data.
 */
#include "core/ui_layout/widget_catalog.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace tavolen::core::ui_layout {

namespace {

using nlohmann::json;

// A braced list of pairs that each start with a string becomes a JSON object; the helpers below
// rely on the same rule.
json typed(const char* type) { return json{{"type", type}}; }

// A string limited to the given values. The enum starts as an explicit array, so an empty list
// would still give an array and not null.
json typed_enum(std::initializer_list<const char*> values) {
  json schema = typed("string");
  schema["enum"] = json::array();
  for (const char* value : values) schema["enum"].push_back(value);
  return schema;
}

json array_of(json items) { return json{{"type", "array"}, {"items", std::move(items)}}; }

// {"type": "object", "properties": ..., "required": [...]}; no "required"
// member when `required` is none.
json object_schema(std::vector<std::pair<const char*, json>> properties,
                   std::optional<std::vector<const char*>> required) {
  // "properties" starts as an empty object, so it is present and of the right type even for a
  // widget without properties.
  json schema{{"type", "object"}, {"properties", json::object()}};
  // The list was taken by value, so its schemas can be moved out. A name given twice keeps the
  // later schema.
  for (auto& [name, property] : properties) schema["properties"][name] = std::move(property);
  // None and an empty list differ: none leaves the member out, while an empty list writes
  // "required": [].
  if (required) {
    schema["required"] = json::array();
    for (const char* name : *required) schema["required"].push_back(name);
  }
  return schema;
}

std::vector<WidgetSpec> build_catalog() {
  std::vector<WidgetSpec> catalog;
  // Entries land in the catalog in the order of these calls, so moving a call changes the order
  // callers see.
  const auto add = [&catalog](const char* kind, const char* description,
                              std::vector<std::pair<const char*, json>> properties,
                              std::optional<std::vector<const char*>> required) {
    catalog.push_back(
        {kind, description, object_schema(std::move(properties), std::move(required))});
  };
  // The names in the required list are not checked against the properties, so a renamed property
  // must be changed in both places.
  add("counter", "A single numeric value with an optional trend arrow and sparkline.",
      {{"value", typed("number")},
       {"label", typed("string")},
       {"trend", typed_enum({"up", "down", "flat"})},
       {"data_source", typed("string")}},
      std::vector{"value", "label"});
  add("list", "A bullet or numbered list of strings or links.",
      {{"items", array_of(typed("string"))},
       {"title", typed("string")},
       {"max_items", typed("integer")},
       {"data_source", typed("string")}},
      std::vector{"items"});
  // "rows" has no item schema, so the schema accepts rows of whatever shape; only the column
  // titles are held to strings.
  add("table", "Column-titled rows.",
      {{"columns", array_of(typed("string"))},
       {"rows", typed("array")},
       {"sortable", typed("boolean")},
       {"data_source", typed("string")}},
      std::vector{"columns", "rows"});
  add("line_chart", "A time series line chart.",
      {{"x", typed("array")},
       {"y", typed("array")},
       {"title", typed("string")},
       {"smoothing", typed("boolean")},
       {"data_source", typed("string")}},
      std::vector{"x", "y"});
  add("bar_chart", "A categorical bar chart.",
      {{"categories", array_of(typed("string"))},
       {"values", array_of(typed("number"))},
       {"title", typed("string")},
       {"data_source", typed("string")}},
      std::vector{"categories", "values"});
  add("pie", "A composition pie chart.", {{"slices", typed("array")}, {"title", typed("string")}},
      std::vector{"slices"});
  add("image", "A static or URL image.",
      {{"src", typed("string")},
       {"alt", typed("string")},
       {"fit", typed_enum({"cover", "contain", "fill"})}},
      std::vector{"src", "alt"});
  // The items carry a nested object schema with its own required list: each card needs a title and
  // a url, while the icon may be missing.
  add("link_grid", "A grid of clickable cards.",
      {{"items",
        array_of(object_schema(
            {{"title", typed("string")}, {"url", typed("string")}, {"icon", typed("string")}},
            std::vector{"title", "url"}))},
       {"columns", typed("integer")}},
      std::vector{"items"});
  add("embed", "An iframe of a known-safe origin.",
      {{"url", typed("string")}, {"height", typed("integer")}}, std::vector{"url"});
  add("markdown_blob", "Render a vault markdown file inline.", {{"path", typed("string")}},
      std::vector{"path"});
  add("calendar_tile", "A date or range with optional markers.",
      {{"start", typed("string")}, {"end", typed("string")}, {"markers", typed("array")}},
      std::vector{"start"});
  add("progress", "A progress bar with a label.",
      {{"value", typed("number")}, {"max", typed("number")}, {"label", typed("string")}},
      std::vector{"value", "max"});
  // The one widget without a required list, so empty props satisfy its schema.
  add("clock",
      "A live local date/time tile that ticks itself \u2014 no data source needed. `format`: "
      "\"time\", \"date\", or \"datetime\" (default).",
      {{"format", typed_enum({"time", "date", "datetime"})}, {"label", typed("string")}},
      std::nullopt);
  add("code_mode",
      "A CUSTOM widget you author when no other catalog widget fits: a sandboxed cell that paints "
      "its own UI (see the code_mode guidance for the cell API). Put the cell's JavaScript in "
      "`code` and give a unique `cell_id`; the code is stored in the layout, so the widget "
      "persists and re-runs on reload. ALWAYS set a short human `title` so the widget is named in "
      "the widgets menu (otherwise it shows as 'Custom widget').",
      {{"cell_id", typed("string")}, {"code", typed("string")}, {"title", typed("string")}},
      std::vector{"cell_id", "code"});
  return catalog;
}

}  // namespace

const std::vector<WidgetSpec>& widget_catalog() {
  // A local static is set up once, even when several threads make the first call together. The
  // returned reference stays valid while the program runs, so callers need no copy.
  static const std::vector<WidgetSpec> catalog = build_catalog();
  return catalog;
}

}  // namespace tavolen::core::ui_layout
