/*
 * Flattens a prompt into the input list of a Responses request: the blocks of a message become one
 * text-and-image item and separate items for tool calls and results. The body builder walks the
 * messages in order, then adds the optional members when they are set, so an unset option is
 * absent and not null.
 */
#include "core/model_client/openai/openai_request.h"

#include <cmath>
#include <string>

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// Writes no whitespace and leaves non-ASCII characters unescaped. Bytes that are not valid UTF-8
// become the replacement character; the default handler would throw.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json input_image(const ImageSource& source) {
  return {{"type", "input_image"},
          {"image_url", "data:" + source.media_type + ";base64," + source.data}};
}

// Text alone is sent as a plain string; with images, as a list of parts.
json text_and_images(const std::string& text, const std::vector<const ImageSource*>& images) {
  if (images.empty()) return text;
  json parts = json::array();
  if (!text.empty()) parts.push_back({{"type", "input_text"}, {"text", text}});
  for (const ImageSource* image : images) parts.push_back(input_image(*image));
  return parts;
}

// The texts "x" and "y" of a failed result give "Error: x\ny", and a failed result without text
// gives "Error". Nested blocks of other kinds are skipped.
json result_output(const block::ToolResult& result) {
  std::string text;
  std::vector<const ImageSource*> images;
  for (const auto& nested : result.content) {
    if (const auto* t = std::get_if<block::Text>(&nested.value)) {
      if (!text.empty()) text += '\n';
      text += t->text;
    } else if (const auto* image = std::get_if<block::Image>(&nested.value)) {
      images.push_back(&image->source);
    }
  }
  // The output item built from this has no error member, so the prefix is what tells the model of
  // the failure.
  if (result.is_error) text = text.empty() ? "Error" : "Error: " + text;
  return text_and_images(text, images);
}

// One message becomes its text-and-image item (when it has either) followed
// by its function calls and outputs, whatever the order of its blocks.
void append_items(const Message& message, json& input) {
  std::string text;
  std::vector<const ImageSource*> images;
  json calls = json::array();
  for (const auto& content : message.content) {
    if (const auto* t = std::get_if<block::Text>(&content.value)) {
      text += t->text;
    } else if (const auto* image = std::get_if<block::Image>(&content.value)) {
      images.push_back(&image->source);
    } else if (const auto* use = std::get_if<block::ToolUse>(&content.value)) {
      // The arguments go out as a string of JSON text, not as a nested object.
      calls.push_back({{"type", "function_call"},
                       {"call_id", use->id},
                       {"name", use->name},
                       {"arguments", compact(use->input)}});
    } else if (const auto* result = std::get_if<block::ToolResult>(&content.value)) {
      calls.push_back({{"type", "function_call_output"},
                       {"call_id", result->tool_use_id},
                       {"output", result_output(*result)}});
    }
  }
  // A message of only thinking blocks has neither, and so adds no item.
  if (!text.empty() || !images.empty()) {
    input.push_back(
        {{"role", role_word(message.role)}, {"content", text_and_images(text, images)}});
  }
  for (auto& call : calls) input.push_back(std::move(call));
}

}  // namespace

// The result views either the caller's text or a literal, so it must not outlive the text passed
// in.
std::string_view openai_effort(std::string_view think_mode) {
  if (think_mode == "low" || think_mode == "medium" || think_mode == "high") return think_mode;
  return "high";
}

json build_openai_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                       const ModelOptions& options) {
  // An explicit array: a default json is null and would be sent as such for a prompt without
  // messages.
  json input = json::array();
  for (const auto& message : prompt.messages) append_items(message, input);

  json body = {{"model", options.model},
               {"stream", true},
               {"max_output_tokens", options.max_tokens},
               {"store", false},
               {"input", std::move(input)}};
  // Tests for presence, not content: an empty system text is still sent.
  if (prompt.system) body["instructions"] = *prompt.system;
  if (!tools.empty()) {
    json list = json::array();
    for (const auto& tool : tools) {
      list.push_back({{"type", "function"},
                      {"name", tool.name},
                      {"description", tool.description},
                      {"parameters", tool.input_schema}});
    }
    body["tools"] = std::move(list);
  }
  if (options.temperature) body["temperature"] = temperature_json(*options.temperature);
  if (options.think_mode) {
    body["reasoning"] = {{"effort", openai_effort(*options.think_mode)}, {"summary", "auto"}};
  }
  return body;
}

}  // namespace tavolen::core::model_client
