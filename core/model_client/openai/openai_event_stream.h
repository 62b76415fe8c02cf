#pragma once

#include <string>
#include <unordered_map>

#include "core/model_client/event_json.h"
#include "core/model_client/event_mapper.h"
#include "core/model_client/response_text_budget.h"

namespace tavolen::core::model_client {

// Maps the events of an OpenAI Responses stream to model stream items. The
// event's "type" member selects the handling; the SSE event name is unused.
// The stream finishes with "response.completed" or "response.incomplete"
// (usage, then stop), or with "error" or "response.failed" (an Api error of
// status 0). A body that ends before any of them ends in StreamEnded.
class OpenAiEventStream : public EventMapper {
 public:
  explicit OpenAiEventStream(ResponseTextBudget budget = ResponseTextBudget()) : budget_(budget) {}

  void on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) override;
  void on_body_end(std::vector<ModelStreamItem>& out) override;
  bool finished() const override { return finished_; }

 private:
  struct PendingCall {
    std::string call_id;
    std::string name;
    std::string arguments;
  };

  void output_item_added(const EventValue& data, std::vector<ModelStreamItem>& out);
  void arguments_delta(const EventValue& data, std::vector<ModelStreamItem>& out);
  void arguments_done(const EventValue& data, std::vector<ModelStreamItem>& out);
  void completed(const EventValue& data, std::vector<ModelStreamItem>& out);
  void fail(std::string message, std::vector<ModelStreamItem>& out);
  // Counts text the response carries; false (and the stream ended with the
  // budget's error) once it is too much.
  bool take(std::size_t bytes, std::vector<ModelStreamItem>& out);

  ResponseTextBudget budget_;

  Usage usage_;
  bool saw_tool_call_ = false;
  std::unordered_map<std::string, PendingCall> pending_calls_;
  EventJsonReader reader_;
  bool finished_ = false;
};

// The Usage of a response's "usage" value. The input count leaves out the
// cached part, which is reported as read from the cache.
Usage parse_usage(const EventValue& usage);

// Why a completed or incomplete response ended; `response` may be null.
StopReason stop_reason_from(const EventValue* response, bool saw_tool_call);

}  // namespace tavolen::core::model_client
