#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the thread methods, written with members in byte order of
// their names; absent optional members are left out, except a rollout's
// system prompt, which the interface expects as null.

struct ThreadSummary {
  std::string thread_id;
  std::optional<std::string> title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The result of "thread/start": the new thread's id.
struct ThreadStartResponse {
  std::string thread_id;
};

struct ThreadListResponse {
  std::vector<ThreadSummary> threads;
  std::optional<std::string> next_cursor;
};

// One message of a conversation as "thread/messages" lists it.
enum class MessageRole { kUser, kAssistant };
struct TranscriptMessage {
  MessageRole role = MessageRole::kUser;
  std::string text;
};

// The result of "thread/messages": what the user and the assistant said, in
// order, without the other items of the transcript.
struct ThreadMessagesResponse {
  std::vector<TranscriptMessage> messages;
};

// One transcript item in value form, tagged by "type".
struct ModelRequestItem {
  jsonrpc::Value body;
};
struct UserMessageItem {
  std::string content;
};
struct AssistantMessageItem {
  std::string content;
};
struct ReasoningItem {
  std::string content;
};
struct ToolCallItem {
  std::string tool_use_id;
  std::string name;
  jsonrpc::Value input;
};
struct ToolResultItem {
  std::string tool_use_id;
  std::string content;
  bool is_error = false;
};
using RolloutItemValue = std::variant<ModelRequestItem, UserMessageItem, AssistantMessageItem,
                                      ReasoningItem, ToolCallItem, ToolResultItem>;

// The "thread/rollout" result: the system prompt (null when none) and the items.
struct ThreadRolloutResponse {
  std::optional<std::string> system_prompt;
  std::vector<RolloutItemValue> items;
};

jsonrpc::Value to_json(const ThreadSummary& summary);
jsonrpc::Value to_json(const ThreadStartResponse& response);
jsonrpc::Value to_json(const ThreadListResponse& response);
jsonrpc::Value to_json(const TranscriptMessage& message);
jsonrpc::Value to_json(const ThreadMessagesResponse& response);
jsonrpc::Value to_json(const RolloutItemValue& item);
jsonrpc::Value to_json(const ThreadRolloutResponse& response);

}  // namespace tavolen::protocol
