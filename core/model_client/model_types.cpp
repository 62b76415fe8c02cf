/*
 * Builds the JSON that request bodies carry from the message, block and tool types. A message
 * writes its blocks through blocks_to_json, which calls to_json for each one, and that visits the
 * variant with BlockWriter. Tool results hold blocks themselves, so the same path recurses to any
 * depth.
 */
#include "core/model_client/model_types.h"

#include <cmath>

namespace tavolen::core::model_client {
namespace {

nlohmann::json blocks_to_json(const std::vector<ContentBlock>& blocks) {
  // Starting from array() makes an empty list come out as [], where a default json value would be
  // null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& b : blocks) list.push_back(to_json(b));
  return list;
}

// std::visit needs an overload for each alternative of ContentBlock::Variant, so a new block kind
// does not compile until it is handled here.
struct BlockWriter {
  nlohmann::json operator()(const block::Text& b) const {
    return {{"type", "text"}, {"text", b.text}};
  }
  nlohmann::json operator()(const block::Image& b) const {
    return {{"type", "image"}, {"source", to_json(b.source)}};
  }
  nlohmann::json operator()(const block::ToolUse& b) const {
    return {{"type", "tool_use"}, {"id", b.id}, {"name", b.name}, {"input", b.input}};
  }
  nlohmann::json operator()(const block::ToolResult& b) const {
    nlohmann::json out = {{"type", "tool_result"},
                          {"tool_use_id", b.tool_use_id},
                          {"content", blocks_to_json(b.content)}};
    // Written only when true; a successful result has no such key.
    if (b.is_error) out["is_error"] = true;
    return out;
  }
  nlohmann::json operator()(const block::Thinking& b) const {
    nlohmann::json out = {{"type", "thinking"}, {"thinking", b.thinking}};
    // An empty signature is left out rather than sent as "".
    if (!b.signature.empty()) out["signature"] = b.signature;
    return out;
  }
  nlohmann::json operator()(const block::RedactedThinking& b) const {
    return {{"type", "redacted_thinking"}, {"data", b.data}};
  }
};

}  // namespace

const char* role_word(Role role) { return role == Role::User ? "user" : "assistant"; }

nlohmann::json to_json(const ImageSource& source) {
  return {{"type", source.kind}, {"media_type", source.media_type}, {"data", source.data}};
}

nlohmann::json to_json(const ContentBlock& block) { return std::visit(BlockWriter{}, block.value); }

nlohmann::json to_json(const Message& message) {
  return {{"role", role_word(message.role)}, {"content", blocks_to_json(message.content)}};
}

nlohmann::json to_json(const ToolDef& tool) {
  return {
      {"name", tool.name}, {"description", tool.description}, {"input_schema", tool.input_schema}};
}

nlohmann::json temperature_json(float temperature) {
  if (!std::isfinite(temperature)) return nullptr;
  // Widening keeps the float's exact value, so 0.7f is written as 0.699999988079071.
  return static_cast<double>(temperature);
}

}  // namespace tavolen::core::model_client
