#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tavolen::core::model_client {

enum class Role { User, Assistant };

// An image carried inline: always of kind "base64".
struct ImageSource {
  std::string kind = "base64";
  std::string media_type;  // a MIME type such as "image/png"
  std::string data;        // the image bytes in standard Base64

  static ImageSource base64(std::string media_type, std::string data) {
    return ImageSource{"base64", std::move(media_type), std::move(data)};
  }

  friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

struct ContentBlock;

// The kinds of content a message is made of.
namespace block {

struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

struct Image {
  ImageSource source;
  friend bool operator==(const Image&, const Image&) = default;
};

struct ToolUse {
  std::string id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolUse&, const ToolUse&) = default;
};

// Answers the ToolUse whose id it repeats; nests text and image blocks.
struct ToolResult {
  std::string tool_use_id;
  std::vector<ContentBlock> content;
  bool is_error = false;
  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

struct Thinking {
  std::string thinking;
  std::string signature;
  friend bool operator==(const Thinking&, const Thinking&) = default;
};

struct RedactedThinking {
  std::string data;
  friend bool operator==(const RedactedThinking&, const RedactedThinking&) = default;
};

}  // namespace block

struct ContentBlock {
  using Variant = std::variant<block::Text, block::Image, block::ToolUse, block::ToolResult,
                               block::Thinking, block::RedactedThinking>;
  Variant value;

  template <class Block>
  requires(!std::same_as<std::remove_cvref_t<Block>, ContentBlock> &&
           std::constructible_from<Variant, Block>) ContentBlock(Block&& b)
      : value(std::forward<Block>(b)) {}

  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};

struct Message {
  Role role = Role::User;
  std::vector<ContentBlock> content;
  friend bool operator==(const Message&, const Message&) = default;
};

struct ToolDef {
  std::string name;
  std::string description;
  nlohmann::json input_schema;
  friend bool operator==(const ToolDef&, const ToolDef&) = default;
};

// A list of tools as turns share it: made once and only read after, so the
// turns that offer the same tools hold one copy of their schemas between
// them instead of copying and freeing it at each turn.
using SharedToolDefs = std::shared_ptr<const std::vector<ToolDef>>;

struct ModelPrompt {
  std::vector<Message> messages;
  std::optional<std::string> system = std::nullopt;  // an empty text is still sent; absent is not
};

struct ModelOptions {
  std::string model;
  std::optional<std::string> think_mode;  // "low", "medium", "high", "xhigh" or "max"
  std::optional<float> temperature;
  std::uint32_t max_tokens = 0;
};

// The one JSON form of the content types: the Anthropic Messages form.
const char* role_word(Role role);
nlohmann::json to_json(const ImageSource& source);
nlohmann::json to_json(const ContentBlock& block);
nlohmann::json to_json(const Message& message);
nlohmann::json to_json(const ToolDef& tool);

// A sampling temperature as a request body carries it: null when it is not a
// finite number.
nlohmann::json temperature_json(float temperature);

}  // namespace tavolen::core::model_client
