/*
 * Renders JSON Schema nodes as TypeScript type text and assembles the declaration text for cells.
 * ts_type picks one form per node by fixed precedence: "enum", then "oneOf" or "anyOf", then
 * "type", then bare "properties". The helpers for unions, objects and arrays call back into
 * ts_type, so recursion goes as deep as the schema nests. prop_api_dts places one alias per prop
 * between two constant texts.
 */
#include "code-mode/prop_api_dts.h"

#include <algorithm>
#include <string_view>

namespace tavolen::code_mode {

namespace {

using nlohmann::json;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Strings are quoted without escaping; other values are compact JSON.
std::string enum_member(const json& value) {
  if (value.is_string()) return "\"" + value.get<std::string>() + "\"";
  return value.dump();
}

std::string union_of(const json& members) {
  // Joining no members would leave an empty string, which is not a type.
  if (members.empty()) return "unknown";
  std::vector<std::string> parts;
  // Members are neither deduplicated nor parenthesised: two string schemas give "string | string",
  // and a nested union simply extends the list.
  for (const auto& member : members) parts.push_back(ts_type(member));
  return joined(parts, " | ");
}

bool is_identifier(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Only ASCII letters, digits and underscore pass, with no leading digit. A name such as "$x" is
  // therefore quoted, which TypeScript accepts for a property as well.
  if (name.empty() || !(letter(name[0]) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [&letter](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::string object_type(const json& schema) {
  const auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object() || properties->empty()) {
    return "Record<string, unknown>";
  }
  std::vector<std::string> required;
  const auto listed = schema.find("required");
  if (listed != schema.end() && listed->is_array()) {
    for (const auto& name : *listed) {
      // Entries that are not strings are skipped. A required name that has no property adds
      // nothing, because the list is only searched for names found in "properties".
      if (name.is_string()) required.push_back(name.get<std::string>());
    }
  }
  std::vector<std::string> entries;
  for (auto it = properties->begin(); it != properties->end(); ++it) {
    const std::string& name = it.key();
    const json& property = it.value();
    std::string entry = is_identifier(name) ? name : "\"" + name + "\"";
    // The mark follows the closing quote of a quoted name, as in "my-key"?: unknown.
    if (std::find(required.begin(), required.end(), name) == required.end()) entry += "?";
    entry += ": " + ts_type(property);
    entries.push_back(std::move(entry));
  }
  // Order follows the rendered text, not the key: a quoted name starts with a quote character and
  // so comes before any bare name.
  std::stable_sort(entries.begin(), entries.end());
  return "{ " + joined(entries, "; ") + " }";
}

std::string named_type(const json& schema, const std::string& type) {
  if (type == "string") return "string";
  if (type == "number" || type == "integer") return "number";
  if (type == "boolean") return "boolean";
  if (type == "null") return "null";
  if (type == "object") return object_type(schema);
  if (type == "array") {
    const auto items = schema.find("items");
    const std::string item = items == schema.end() ? "unknown" : ts_type(*items);
    // In TypeScript [] binds tighter than |, so "x" | "y"[] would make only "y" an array. The
    // search covers the whole text, so an object with a union inside gets harmless parentheses
    // too.
    if (item.find('|') != std::string::npos) return "(" + item + ")[]";
    return item + "[]";
  }
  return "unknown";
}

constexpr std::string_view kHeader =
    "// Auto-generated typed prop API for code-mode cells.\n"
    "// Your cell runs as: (api: CodeModeApi) => void\n"
    "\n";

// These op shapes mirror the fields that Scene::from_value reads, so change both together. The
// leading newline separates the aliases from the scene types.
constexpr std::string_view kSceneAndApi =
    "\n"
    "export type SceneOp =\n"
    "  | { op: \"rect\"; x: number; y: number; w: number; h: number; fill?: string; on_click?: "
    "string }\n"
    "  | { op: \"circle\"; cx: number; cy: number; r: number; fill?: string; on_click?: string }\n"
    "  | { op: \"line\"; x1: number; y1: number; x2: number; y2: number; stroke?: string }\n"
    "  | { op: \"text\"; x: number; y: number; text: string; fill?: string; size?: number };\n"
    "export type Scene = { ops: SceneOp[] };\n"
    "\n"
    "export interface CodeModeApi {\n"
    "  /** The props the host bound to this cell (read-only). */\n"
    "  readonly props: Record<string, unknown>;\n"
    "  /** Paint a declarative scene. Call again to repaint (e.g. on interaction). */\n"
    "  paint(scene: Scene): void;\n"
    "  /** Register a click handler for a scene region's `on_click` id. */\n"
    "  on(id: string, handler: () => void): void;\n"
    "}\n";

}  // namespace

std::string ts_type(const json& schema) {
  if (!schema.is_object() || schema.empty()) return "unknown";
  const auto enumeration = schema.find("enum");
  if (enumeration != schema.end() && enumeration->is_array()) {
    if (enumeration->empty()) return "unknown";
    std::vector<std::string> members;
    for (const auto& value : *enumeration) members.push_back(enum_member(value));
    return joined(members, " | ");
  }
  const auto one_of = schema.find("oneOf");
  // A "oneOf" that is present hides "anyOf" even when it is not an array; then "type" decides.
  if (one_of != schema.end()) {
    if (one_of->is_array()) return union_of(*one_of);
  } else {
    const auto any_of = schema.find("anyOf");
    if (any_of != schema.end() && any_of->is_array()) return union_of(*any_of);
  }
  const auto type = schema.find("type");
  if (type != schema.end() && type->is_string()) {
    return named_type(schema, type->get<std::string>());
  }
  // A "type" that is a list, or is missing, still gives an object type when the node has
  // "properties".
  if (schema.contains("properties")) return object_type(schema);
  return "unknown";
}

std::string prop_api_dts(const std::vector<std::pair<std::string, json>>& props) {
  std::string text(kHeader);
  for (const auto& [name, schema] : props) {
    // The name is written as it stands, so callers must pass distinct, valid TypeScript type
    // names.
    text += "export type " + name + " = " + ts_type(schema) + ";\n";
  }
  text += kSceneAndApi;
  return text;
}

}  // namespace tavolen::code_mode
