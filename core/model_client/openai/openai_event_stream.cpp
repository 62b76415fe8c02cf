/*
 * Turns the events of one streamed response into model stream items. on_event reads the type, then
 * emits text itself or hands the event to a helper. A tool call opens in output_item_added,
 * gathers argument pieces in pending_calls_ under its item id, and closes in arguments_done. Text
 * and call data are charged to one budget through take before they are emitted. Completion,
 * failure, an exceeded budget or an early end of the body sets finished_, after which nothing more
 * is emitted.
 */
#include "core/model_client/openai/openai_event_stream.h"

#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {
void OpenAiEventStream::on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  const EventValue* read = reader_.read_padded(event.data);
  // An event that cannot be read is skipped and does not end the stream.
  if (!read) return;
  const EventValue& data = *read;
  // One walk of the event finds what the text deltas, most of a stream,
  // need.
  const auto [type_value, delta_value] = members_of(data, {"type", "delta"});
  std::string_view type;
  // get reports failure by a true result, so an event whose type is absent or not a string is
  // ignored.
  if (!type_value || type_value->get(type)) return;
  std::string_view delta;
  const bool has_delta = delta_value && !delta_value->get(delta);

  if (type == "response.output_text.delta") {
    // has_delta comes first, so an event without a text delta neither charges the budget nor emits
    // an item.
    if (has_delta && take(delta.size(), out))
      out.emplace_back(event::TextDelta{std::string(delta)});
  } else if (type == "response.reasoning_text.delta" ||
             type == "response.reasoning_summary_text.delta") {
    if (has_delta && take(delta.size(), out)) {
      out.emplace_back(event::ThinkingDelta{std::string(delta)});
    }
  } else if (type == "response.output_item.added") {
    output_item_added(data, out);
  } else if (type == "response.function_call_arguments.delta") {
    arguments_delta(data, out);
  } else if (type == "response.function_call_arguments.done") {
    arguments_done(data, out);
  } else if (type == "response.completed" || type == "response.incomplete") {
    completed(data, out);
  } else if (type == "error") {
    auto message = string_at(data, {"message"});
    // The nested message is tried only when the top-level one is absent; an empty top-level
    // message is kept.
    if (!message) message = string_at(data, {"error", "message"});
    fail(message.value_or("unknown error"), out);
  } else if (type == "response.failed") {
    auto message = string_at(data, {"response", "error", "message"});
    // Unlike the "error" case, an empty message also gets the fallback text.
    fail(message && !message->empty() ? *message : "response failed", out);
  }
}

void OpenAiEventStream::output_item_added(const EventValue& data,
                                          std::vector<ModelStreamItem>& out) {
  if (text_at(data, {"item", "type"}) != "function_call") return;
  // Remembered past the end of the call, because completed uses it to choose the stop reason.
  saw_tool_call_ = true;
  PendingCall call{string_at(data, {"item", "call_id"}).value_or(""),
                   string_at(data, {"item", "name"}).value_or(""), ""};
  std::string item_id = string_at(data, {"item", "id"}).value_or("");
  // The fixed part charges even a call with empty strings, so many tiny calls still use up the
  // budget. A refused call is neither announced nor stored.
  if (!take(kPendingPartBytes + item_id.size() + call.call_id.size() + call.name.size(), out)) {
    return;
  }
  out.emplace_back(event::ToolUseStart{call.call_id, call.name});
  // A repeated item id replaces the earlier call and drops the arguments gathered for it.
  pending_calls_[std::move(item_id)] = std::move(call);
}

void OpenAiEventStream::arguments_delta(const EventValue& data, std::vector<ModelStreamItem>& out) {
  std::string delta = string_at(data, {"delta"}).value_or("");
  if (!take(delta.size(), out)) return;
  const std::string item_id(text_at(data, {"item_id"}).value_or(""));
  // A piece for an unknown item id is still emitted below, but is gathered nowhere. The append
  // must precede the move of delta.
  if (auto call = pending_calls_.find(item_id); call != pending_calls_.end()) {
    call->second.arguments += delta;
  }
  out.emplace_back(event::ToolInputDelta{std::move(delta)});
}

void OpenAiEventStream::arguments_done(const EventValue& data, std::vector<ModelStreamItem>& out) {
  auto call = pending_calls_.find(string_at(data, {"item_id"}).value_or(""));
  // Unknown ids are ignored, and so is a second done event for one call, since the first erases
  // the entry.
  if (call == pending_calls_.end()) return;
  // Moved out before the erase, which destroys the stored call.
  PendingCall done = std::move(call->second);
  pending_calls_.erase(call);
  // The whole text wins over the gathered pieces, which serve only when it is absent. Only growth
  // is charged: with 10 bytes gathered and 25 given whole, 15 more are taken.
  const std::string arguments = string_at(data, {"arguments"}).value_or(done.arguments);
  // Arguments given whole here may differ from the pieces counted so far.
  if (arguments.size() > done.arguments.size() &&
      !take(arguments.size() - done.arguments.size(), out)) {
    return;
  }
  out.emplace_back(event::ToolUseDone{std::move(done.call_id), std::move(done.name),
                                      parse_tool_arguments(arguments)});
}

void OpenAiEventStream::completed(const EventValue& data, std::vector<ModelStreamItem>& out) {
  const auto response = find_path(data, {"response"});
  // Without a usage object, usage_ keeps its value and is still emitted, ahead of the Stop item.
  if (const auto usage = response ? find_path(*response, {"usage"}) : std::nullopt) {
    usage_ = parse_usage(*usage);
  }
  out.emplace_back(event::Usage{usage_});
  out.emplace_back(event::Stop{stop_reason_from(response ? &*response : nullptr, saw_tool_call_)});
  finished_ = true;
}

void OpenAiEventStream::fail(std::string message, std::vector<ModelStreamItem>& out) {
  // Status 0 stands in because the failure arrived inside the stream, with no HTTP status of its
  // own.
  out.emplace_back(std::unexpected(ModelError::api(0, std::move(message))));
  finished_ = true;
}

// On refusal this emits the error and ends the stream itself, so callers just return.
bool OpenAiEventStream::take(std::size_t bytes, std::vector<ModelStreamItem>& out) {
  if (budget_.take(bytes)) return true;
  out.emplace_back(std::unexpected(budget_.exceeded()));
  finished_ = true;
  return false;
}

// The body ended before the response completed or failed: the answer is
// cut off, and saying so beats passing partial text off as complete.
void OpenAiEventStream::on_body_end(std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  out.emplace_back(std::unexpected(ModelError::stream_ended()));
  finished_ = true;
}

Usage parse_usage(const EventValue& usage) {
  const std::uint64_t input = count_at(usage, {"input_tokens"}).value_or(0);
  const std::uint64_t cached =
      count_at(usage, {"input_tokens_details", "cached_tokens"}).value_or(0);
  // Cached tokens are split from the input count: 100 input with 30 cached gives 70 and 30. The
  // comparison keeps the unsigned subtraction from wrapping when cached is larger.
  return Usage{input > cached ? input - cached : 0, count_at(usage, {"output_tokens"}).value_or(0),
               0, cached};
}

StopReason stop_reason_from(const EventValue* response, bool saw_tool_call) {
  // Tested before saw_tool_call, so a response cut off at its token limit reports MaxTokens even
  // if it called a tool. A null response falls through to the choice below.
  if (response && text_at(*response, {"status"}) == "incomplete") {
    const auto reason = string_at(*response, {"incomplete_details", "reason"}).value_or("");
    if (reason == "max_output_tokens") return StopReason{StopReason::Kind::MaxTokens, {}};
    return StopReason{StopReason::Kind::Other, reason};
  }
  return StopReason{saw_tool_call ? StopReason::Kind::ToolUse : StopReason::Kind::EndTurn, {}};
}

}  // namespace tavolen::core::model_client
