/*
 * Turns thread results and transcript items into JSON values, one to_json overload per type.
 * Overloads that hold a vector pass it to list_of, so an empty vector is still written as [].
 * Members of the responses are in camelCase, while rollout items use snake_case names such as
 * "tool_use_id".
 */
#include "protocol/threads/thread_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::list_of;
using jsonrpc::put_optional;
using jsonrpc::Value;

Value to_json(const ThreadSummary& summary) {
  Value out{{"threadId", summary.thread_id},
            {"createdAt", summary.created_at},
            {"updatedAt", summary.updated_at}};
  put_optional(out, "title", summary.title);
  return out;
}

Value to_json(const ThreadStartResponse& response) {
  return Value{{"threadId", response.thread_id}};
}

Value to_json(const ThreadListResponse& response) {
  Value out{{"threads", list_of(response.threads)}};
  put_optional(out, "nextCursor", response.next_cursor);
  return out;
}

Value to_json(const TranscriptMessage& message) {
  // Any role but kUser is written as "assistant", so a role added to MessageRole would silently
  // take that name until this choice is extended.
  return Value{{"role", message.role == MessageRole::kUser ? "user" : "assistant"},
               {"text", message.text}};
}

Value to_json(const ThreadMessagesResponse& response) {
  return Value{{"messages", list_of(response.messages)}};
}

Value to_json(const RolloutItemValue& item) {
  // std::visit needs an overload for each alternative of RolloutItemValue; one without a match
  // does not compile. User, assistant and reasoning items hold nothing but content, so their
  // "type" is all that tells them apart once written.
  struct Writer {
    Value operator()(const ModelRequestItem& i) const {
      return Value{{"type", "model_request"}, {"body", i.body}};
    }
    Value operator()(const UserMessageItem& i) const {
      return Value{{"type", "user_message"}, {"content", i.content}};
    }
    Value operator()(const AssistantMessageItem& i) const {
      return Value{{"type", "assistant_message"}, {"content", i.content}};
    }
    Value operator()(const ReasoningItem& i) const {
      return Value{{"type", "reasoning"}, {"content", i.content}};
    }
    Value operator()(const ToolCallItem& i) const {
      return Value{{"type", "tool_call"},
                   {"tool_use_id", i.tool_use_id},
                   {"name", i.name},
                   {"input", i.input}};
    }
    Value operator()(const ToolResultItem& i) const {
      return Value{{"type", "tool_result"},
                   {"tool_use_id", i.tool_use_id},
                   {"content", i.content},
                   {"is_error", i.is_error}};
    }
  };
  return std::visit(Writer{}, item);
}

Value to_json(const ThreadRolloutResponse& response) {
  // or_null keeps the member present without a prompt, where put_optional would drop it.
  return Value{{"systemPrompt", jsonrpc::or_null(response.system_prompt)},
               {"items", list_of(response.items)}};
}

}  // namespace tavolen::protocol
