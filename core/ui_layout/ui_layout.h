#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jsonrpc/json_error.h"

namespace tavolen::core::ui_layout {

// One node of the dashboard's layout tree. What kinds and props mean is the
// layout store's business; the record requires neither unique ids nor known
// kinds.
struct Node {
  std::string id;              // "id"; required
  std::string kind;            // "kind"; required
  nlohmann::json props;        // "props": any value, kept as read; null when absent
  std::vector<Node> children;  // "children", in order; empty when absent

  friend bool operator==(const Node&, const Node&) = default;
};

// The dashboard's layout document: a single root node.
struct UiLayout {
  Node root;  // "root"; required

  // Reads a layout from a parsed value. A record may be an object (unknown
  // keys skipped, required ones checked in field order) or an array of its
  // fields in order: [root] for the layout, [id, kind], [id, kind, props] or
  // [id, kind, props, children] for a node. The error texts are fixed: they
  // reach the model and the user.
  static std::expected<UiLayout, jsonrpc::JsonError> from_json_value(const nlohmann::json& value);

  // The layout as a JSON value: {"root": node}, each node with "id" and
  // "kind", "props" only when not null and "children" only when not empty.
  // A JSON value keeps its keys sorted, so its text reads "children", "id",
  // "kind", "props".
  nlohmann::json serialize() const&;
  nlohmann::json into_json_value() &&;

  friend bool operator==(const UiLayout&, const UiLayout&) = default;
};

// The layout with the same omissions but its keys in field order ("root";
// "id", "kind", "props", "children"), as snapshot files write it.
nlohmann::ordered_json to_ordered_json(const UiLayout& layout);

}  // namespace tavolen::core::ui_layout
