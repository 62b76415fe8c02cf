#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/model_client/event_json.h"
#include "core/model_client/event_mapper.h"
#include "core/model_client/response_text_budget.h"

namespace tavolen::core::model_client {

// Maps the events of an Anthropic Messages stream ("message_start",
// "content_block_start", "content_block_delta", "content_block_stop",
// "message_delta", "message_stop", "error") to model stream items.
class AnthropicEventStream : public EventMapper {
 public:
  // `status` is the HTTP status of the streaming response, reported with an
  // "error" event.
  explicit AnthropicEventStream(std::uint16_t status,
                                ResponseTextBudget budget = ResponseTextBudget())
      : status_(status), budget_(budget) {}

  void on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) override;
  // A body that ends before "message_stop" (or an error) yields StreamEnded:
  // the answer is cut off and must not pass for a complete one.
  void on_body_end(std::vector<ModelStreamItem>& out) override;
  bool finished() const override { return finished_; }

 private:
  struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;
  };
  struct PendingThinking {
    std::string thinking;
    std::string signature;
  };

  void message_start(const EventValue& data);
  void content_block_start(const EventValue& data, std::vector<ModelStreamItem>& out);
  void content_block_delta(const EventValue& data, std::vector<ModelStreamItem>& out);
  void content_block_stop(const EventValue& data, std::vector<ModelStreamItem>& out);
  void message_delta(const EventValue& data);
  void message_stop(std::vector<ModelStreamItem>& out);
  void error(const EventValue& data, std::vector<ModelStreamItem>& out);
  // Counts text the response carries; false (and the stream ended with the
  // budget's error) once it is too much.
  bool take(std::size_t bytes, std::vector<ModelStreamItem>& out);

  std::uint16_t status_;
  ResponseTextBudget budget_;
  Usage usage_;
  StopReason stop_reason_;
  std::unordered_map<std::uint64_t, PendingToolCall> pending_tool_calls_;
  std::unordered_map<std::uint64_t, PendingThinking> pending_thinking_;
  std::uint64_t current_index_ = 0;
  EventJsonReader reader_;
  bool finished_ = false;
};

}  // namespace tavolen::core::model_client
