/*
 * Translates the client's prompt, tools and options into the JSON of a Gemini request, and reads
 * the message out of an error response. The messages pass in order through one builder, whose map
 * from tool-use id to name lasts for the whole prompt, so a call must come before its result to
 * lend it a name. Tool schemas go through a recursive narrowing that drops every object keyword it
 * has no rule for.
 */
#include "core/model_client/gemini/gemini_request.h"

#include <cmath>
#include <unordered_map>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/model_client/json_lookup.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// Builds the parts of every message, remembering each tool use's name so
// that a later result can be answered under it.
class ContentsBuilder {
 public:
  json parts_of(const Message& message) {
    json parts = json::array();
    for (const auto& content : message.content) {
      // A block with no counterpart on the wire adds nothing, so the array can be empty even when
      // the message has content.
      if (auto part = part_of(content)) parts.push_back(std::move(*part));
    }
    return parts;
  }

 private:
  std::optional<json> part_of(const ContentBlock& content) {
    if (const auto* text = std::get_if<block::Text>(&content.value)) {
      return json{{"text", text->text}};
    }
    if (const auto* image = std::get_if<block::Image>(&content.value)) {
      return json{
          {"inlineData", {{"mimeType", image->source.media_type}, {"data", image->source.data}}}};
    }
    if (const auto* use = std::get_if<block::ToolUse>(&content.value)) {
      // Assigned, not inserted: when an id occurs twice, results that follow get the later name.
      names_[use->id] = use->name;
      return json{{"functionCall", {{"name", use->name}, {"args", use->input}}}};
    }
    if (const auto* result = std::get_if<block::ToolResult>(&content.value)) {
      return function_response(*result);
    }
    return std::nullopt;  // thinking is not sent back
  }

  // Joins the text blocks with newlines and skips other kinds: "a", an image and "b" give "a\nb",
  // and no text at all gives "". An id with no recorded call stands in for the name.
  json function_response(const block::ToolResult& result) const {
    std::string text;
    // A flag, not a test for empty text, so that an empty first block still gets its separator.
    bool first = true;
    for (const auto& nested : result.content) {
      const auto* t = std::get_if<block::Text>(&nested.value);
      if (!t) continue;
      if (!first) text += '\n';
      text += t->text;
      first = false;
    }
    const auto name = names_.find(result.tool_use_id);
    return json{{"functionResponse",
                 {{"name", name != names_.end() ? name->second : result.tool_use_id},
                  {"response", {{result.is_error ? "error" : "result", std::move(text)}}}}}};
  }

  std::unordered_map<std::string, std::string> names_;
};

// The match is exact and case-sensitive. Values of these keywords are copied whole, without
// narrowing.
bool is_copied_keyword(std::string_view key) {
  static constexpr std::string_view kCopied[] = {
      "enum",          "title",         "format",          "default",   "example",
      "minimum",       "maximum",       "pattern",         "nullable",  "required",
      "minItems",      "maxItems",      "minLength",       "maxLength", "description",
      "minProperties", "maxProperties", "propertyOrdering"};
  for (std::string_view copied : kCopied) {
    if (key == copied) return true;
  }
  return false;
}

// A type list becomes its first type other than "null" ("string" when there
// is none), with "nullable" when "null" was among them.
void narrow_type(const json& type, json& out) {
  if (!type.is_array()) {
    out["type"] = type;
    return;
  }
  const json* first = nullptr;
  bool nullable = false;
  for (const json& element : type) {
    const bool is_null = element.is_string() && element.get_ref<const std::string&>() == "null";
    if (is_null) {
      nullable = true;
    } else if (!first) {
      first = &element;
    }
  }
  // Written only when "null" was seen, so that a "nullable" already copied from the schema
  // otherwise keeps its value.
  if (nullable) out["nullable"] = true;
  out["type"] = first ? *first : json("string");
}

}  // namespace

json to_gemini_schema(const json& schema) {
  // Also reached for nested values: an "items" that is an array comes back unchanged, its elements
  // not narrowed.
  if (!schema.is_object()) return schema;
  json out = json::object();
  // nlohmann's objects iterate in ascending key order, the order the rules
  // rely on ("anyOf" before "oneOf", "nullable" before "type").
  for (const auto& [key, value] : schema.items()) {
    if (key == "type") {
      narrow_type(value, out);
    } else if (key == "properties") {
      if (!value.is_object()) continue;
      json properties = json::object();
      // These keys are property names, not keywords, so they are all kept, even one called
      // "const".
      for (const auto& [name, property] : value.items()) {
        properties[name] = to_gemini_schema(property);
      }
      out["properties"] = std::move(properties);
    } else if (key == "items") {
      out["items"] = to_gemini_schema(value);
    } else if (key == "anyOf" || key == "oneOf") {
      if (!value.is_array()) continue;
      // When "anyOf" came first, this finds its array and "oneOf" appends to it: one alternative
      // plus two gives three. Otherwise the new null entry becomes an array.
      json& any_of = out["anyOf"];
      if (!any_of.is_array()) any_of = json::array();
      for (const json& element : value) any_of.push_back(to_gemini_schema(element));
    } else if (is_copied_keyword(key)) {
      out[key] = value;
    }
  }
  return out;
}

std::optional<int> gemini_thinking_budget(std::string_view think_mode) {
  if (think_mode == "off") return std::nullopt;
  if (think_mode == "low") return 2048;
  if (think_mode == "medium") return 8192;
  if (think_mode == "high") return 16384;
  // Matching is case-sensitive, so "High" also ends up here.
  return -1;  // the provider chooses
}

json build_gemini_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                       const ModelOptions& options) {
  ContentsBuilder builder;
  json contents = json::array();
  for (const auto& message : prompt.messages) {
    json parts = builder.parts_of(message);
    // A message of nothing but thinking has no parts and is left out.
    if (parts.empty()) continue;
    contents.push_back(
        {{"role", message.role == Role::User ? "user" : "model"}, {"parts", std::move(parts)}});
  }

  json generation = {{"maxOutputTokens", options.max_tokens}};
  if (options.temperature) generation["temperature"] = temperature_json(*options.temperature);
  if (options.think_mode) {
    // No value, as for "off", omits the config; -1 is a value and is sent.
    if (auto budget = gemini_thinking_budget(*options.think_mode)) {
      generation["thinkingConfig"] = {{"thinkingBudget", *budget}, {"includeThoughts", true}};
    }
  }

  json body = {{"contents", std::move(contents)}, {"generationConfig", std::move(generation)}};
  // Tests for presence, so an empty system text is still sent.
  if (prompt.system)
    body["systemInstruction"] = {{"parts", json::array({{{"text", *prompt.system}}})}};
  if (!tools.empty()) {
    json declarations = json::array();
    for (const auto& tool : tools) {
      declarations.push_back({{"name", tool.name},
                              {"description", tool.description},
                              {"parameters", to_gemini_schema(tool.input_schema)}});
    }
    body["tools"] = json::array({{{"functionDeclarations", std::move(declarations)}}});
  }
  return body;
}

namespace gemini {

std::string api_error_message(std::string_view body) {
  // Without exceptions, malformed JSON gives a discarded value, and the body's own text is then
  // used.
  const auto parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (auto message = string_at(parsed, {"error", "message"}); message && !message->empty()) {
    return *message;
  }
  if (!base::is_blank(body)) return base::to_lossy_utf8(body);
  return "no response body";
}

}  // namespace gemini
}  // namespace tavolen::core::model_client
