/*
 * Turns an already parsed JSON value into a layout and a layout back into JSON. ValueReader
 * descends from the layout to its root node and on through the children, taking each record as an
 * object or an array, and keeps the message of the fault that stopped it. Two writers build the
 * reverse direction, one with sorted keys and one with keys in field order. Both leave out null
 * props and empty children, which the reader restores as the defaults, so a layout survives the
 * round trip.
 */
#include "core/ui_layout/ui_layout.h"

#include "core/ui_layout/record_shape.h"
#include "jsonrpc/read_errors.h"

namespace tavolen::core::ui_layout {
namespace {

using Json = nlohmann::json;

// Reads the records from a parsed value. Members are visited in the value's
// own (sorted) key order, so the first bad member in that order is the one
// reported. A value holds each key once, so duplicates cannot occur here.
class ValueReader {
 public:
  bool read_layout(const Json& value, UiLayout& out) {
    return read_record(value, kLayoutShape,
                       [&](std::size_t, const Json& field) { return read_node(field, out.root); });
  }

  // Moves the message out, so it is to be called once, after a read has returned false.
  std::string take_error() { return std::move(error_); }

 private:
  bool read_node(const Json& value, Node& out) {
    return read_record(value, kNodeShape, [&](std::size_t index, const Json& field) {
      switch (index) {
        case kNodeId:
          return read_text(field, out.id);
        case kNodeKind:
          return read_text(field, out.kind);
        case kNodeProps:
          // No type check: an explicit null is accepted and afterwards cannot be told from absent
          // props.
          out.props = field;
          return true;
        default:
          return read_children(field, out.children);
      }
    });
  }

  bool read_children(const Json& value, std::vector<Node>& out) {
    if (!value.is_array()) return fail(jsonrpc::invalid_type_error(value, "a sequence"));
    out.clear();
    out.reserve(value.size());
    for (const Json& element : value) {
      if (!read_node(element, out.emplace_back())) return false;
    }
    return true;
  }

  bool read_text(const Json& value, std::string& out) {
    if (!value.is_string()) return fail(jsonrpc::invalid_type_error(value, "a string"));
    out = value.get<std::string>();
    return true;
  }

  template <class ReadField>
  bool read_record(const Json& value, const RecordShape& shape, ReadField read_field) {
    if (value.is_object()) {
      std::vector<bool> seen(shape.fields.size(), false);
      // Sorted order puts a node's "children" before its "id", so
      // `{"children":[5],"id":7,"kind":"x"}` reports the 5, not the 7.
      for (const auto& [key, member] : value.items()) {
        const auto index = shape.find(key);
        if (!index) continue;
        seen[*index] = true;
        if (!read_field(*index, member)) return false;
      }
      // Runs after the members present have been read, so a member of the wrong type is reported
      // ahead of a missing one.
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].required && !seen[i]) {
          return fail(jsonrpc::missing_field_error(shape.fields[i].key));
        }
      }
      return true;
    }
    if (value.is_array()) {
      // Elements are read before the length is judged. For a node, `[5]` fails on the type of 5,
      // `["a"]` on having too few elements, and a fifth element after four good ones on having too
      // many.
      const std::size_t count = std::min(value.size(), shape.fields.size());
      for (std::size_t i = 0; i < count; ++i) {
        if (!read_field(i, value[i])) return false;
      }
      if (value.size() < shape.required_count()) {
        return fail(jsonrpc::invalid_length_error(
            value.size(), jsonrpc::struct_length_expectation(shape.name, shape.fields.size())));
      }
      if (value.size() > shape.fields.size()) {
        return fail(jsonrpc::invalid_length_error(value.size(), jsonrpc::kFewerElementsExpected));
      }
      return true;
    }
    return fail(jsonrpc::invalid_type_error(value, jsonrpc::struct_expectation(shape.name)));
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::string error_;
};

// A node with its optional members left out when null or empty; taken by
// value so that a layout given up by its owner is moved, not copied.
Json node_value(Node node) {
  // The JSON library turns a list of pairs that each start with a string into an object, not an
  // array.
  Json out = {{"id", std::move(node.id)}, {"kind", std::move(node.kind)}};
  if (!node.props.is_null()) out["props"] = std::move(node.props);
  if (!node.children.empty()) {
    Json children = Json::array();
    // Each child is moved into its own call, so a subtree is copied at most once, where the root
    // node is passed in.
    for (Node& child : node.children) children.push_back(node_value(std::move(child)));
    out["children"] = std::move(children);
  }
  return out;
}

nlohmann::ordered_json ordered_node_value(const Node& node) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = node.id;
  out["kind"] = node.kind;
  // Field order applies to the node's own keys only. Keys inside props come from a sorted value
  // and stay in sorted order.
  if (!node.props.is_null()) out["props"] = nlohmann::ordered_json(node.props);
  if (!node.children.empty()) {
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const Node& child : node.children) children.push_back(ordered_node_value(child));
    out["children"] = std::move(children);
  }
  return out;
}

}  // namespace

std::expected<UiLayout, jsonrpc::JsonError> UiLayout::from_json_value(const nlohmann::json& value) {
  ValueReader reader;
  UiLayout layout;
  // A failed read may leave the local layout half filled; it is dropped and only the error goes
  // out.
  if (!reader.read_layout(value, layout)) {
    return std::unexpected(jsonrpc::JsonError{reader.take_error()});
  }
  return layout;
}

// Passing root as an lvalue copies the tree, so the layout stays usable afterwards.
nlohmann::json UiLayout::serialize() const& { return {{"root", node_value(root)}}; }

// Moves the tree out. The layout must not be relied on for its content after this call.
nlohmann::json UiLayout::into_json_value() && { return {{"root", node_value(std::move(root))}}; }

nlohmann::ordered_json to_ordered_json(const UiLayout& layout) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["root"] = ordered_node_value(layout.root);
  return out;
}

}  // namespace tavolen::core::ui_layout
