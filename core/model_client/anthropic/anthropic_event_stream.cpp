/*
 * Turns the server-sent events of one streamed reply into items appended to `out`. on_event parses
 * the data and hands it to a handler by event name. Deltas are passed on as they arrive, while
 * tool arguments, thinking and signatures are also gathered under their block index until
 * content_block_stop. Usage and the stop reason wait for message_stop. Text is charged to a budget
 * through take before it is kept or sent, and finished_ closes the stream after a stop or an
 * error.
 */
#include "core/model_client/anthropic/anthropic_event_stream.h"

#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {
namespace {

// A missing index counts as block 0, as it does for deltas, so a block's events still meet under
// one key.
std::uint64_t block_index(const EventValue& data) { return count_at(data, {"index"}).value_or(0); }

}  // namespace

void AnthropicEventStream::on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) {
  // Nothing may follow the final Stop or error, so later events are dropped.
  if (finished_) return;
  const EventValue* read = reader_.read_padded(event.data);
  // An event whose data cannot be read is skipped without ending the stream.
  if (!read) return;
  const EventValue& data = *read;

  const std::string_view name = event.event;
  if (name == "message_start") {
    message_start(data);
  } else if (name == "content_block_start") {
    content_block_start(data, out);
  } else if (name == "content_block_delta") {
    content_block_delta(data, out);
  } else if (name == "content_block_stop") {
    content_block_stop(data, out);
  } else if (name == "message_delta") {
    message_delta(data);
  } else if (name == "message_stop") {
    message_stop(out);
  } else if (name == "error") {
    error(data, out);
  }
}

// Takes the input side of the usage, with an absent count as 0. The output count arrives later, in
// message_delta.
void AnthropicEventStream::message_start(const EventValue& data) {
  const auto usage = find_path(data, {"message", "usage"});
  if (!usage) return;
  usage_.input_tokens = count_at(*usage, {"input_tokens"}).value_or(0);
  usage_.cache_creation_input_tokens =
      count_at(*usage, {"cache_creation_input_tokens"}).value_or(0);
  usage_.cache_read_input_tokens = count_at(*usage, {"cache_read_input_tokens"}).value_or(0);
}

void AnthropicEventStream::content_block_start(const EventValue& data,
                                               std::vector<ModelStreamItem>& out) {
  const std::uint64_t index = block_index(data);
  const auto type = text_at(data, {"content_block", "type"});
  if (type == "tool_use") {
    PendingToolCall call{string_at(data, {"content_block", "id"}).value_or(""),
                         string_at(data, {"content_block", "name"}).value_or(""), ""};
    // The fixed kPendingPartBytes is charged on top of the text, so calls with empty ids and names
    // still use up the budget.
    if (!take(kPendingPartBytes + call.id.size() + call.name.size(), out)) return;
    out.emplace_back(event::ToolUseStart{call.id, call.name});
    // The move comes last because ToolUseStart above still copies the id and name.
    pending_tool_calls_[index] = std::move(call);
  } else if (type == "redacted_thinking") {
    // This kind arrives whole in its start event. Nothing is left pending, so its stop event emits
    // nothing.
    std::string redacted = string_at(data, {"content_block", "data"}).value_or("");
    if (!take(redacted.size(), out)) return;
    out.emplace_back(event::RedactedThinking{std::move(redacted)});
  }
}

void AnthropicEventStream::content_block_delta(const EventValue& data,
                                               std::vector<ModelStreamItem>& out) {
  // The most frequent event: each object is walked once for all it holds.
  const auto [index, delta] = members_of(data, {"index", "delta"});
  current_index_ = index ? count_of(*index).value_or(0) : 0;
  if (!delta) return;
  const auto [type, text, thinking, signature, partial_json] =
      members_of(*delta, {"type", "text", "thinking", "signature", "partial_json"});
  std::string_view type_name;
  // get returns an error code, so a true result means the type is not a string, and the delta is
  // ignored.
  if (!type || type->get(type_name)) return;
  const auto text_of = [](const std::optional<EventValue>& value) {
    std::string_view found;
    return value && !value->get(found) ? std::string(found) : std::string();
  };
  // A block's first thinking or signature piece opens a pending part.
  const auto pending_part_bytes = [&] {
    return pending_thinking_.contains(current_index_) ? 0 : kPendingPartBytes;
  };
  if (type_name == "text_delta") {
    std::string piece = text_of(text);
    if (!take(piece.size(), out)) return;
    out.emplace_back(event::TextDelta{std::move(piece)});
  } else if (type_name == "thinking_delta") {
    std::string piece = text_of(thinking);
    if (!take(pending_part_bytes() + piece.size(), out)) return;
    // Appended first, because the next line moves the piece away.
    pending_thinking_[current_index_].thinking += piece;
    out.emplace_back(event::ThinkingDelta{std::move(piece)});
  } else if (type_name == "signature_delta") {
    std::string piece = text_of(signature);
    if (!take(pending_part_bytes() + piece.size(), out)) return;
    // No item is sent for a signature piece; the whole signature goes out with ThinkingDone.
    pending_thinking_[current_index_].signature += piece;
  } else if (type_name == "input_json_delta") {
    std::string piece = text_of(partial_json);
    if (!take(piece.size(), out)) return;
    // A piece for a block without an open call is still sent on, but gathered nowhere.
    if (auto call = pending_tool_calls_.find(current_index_); call != pending_tool_calls_.end()) {
      call->second.arguments += piece;
    }
    out.emplace_back(event::ToolInputDelta{std::move(piece)});
  }
}

void AnthropicEventStream::content_block_stop(const EventValue& data,
                                              std::vector<ModelStreamItem>& out) {
  const std::uint64_t index = block_index(data);
  // Arguments are parsed only here, since a single piece may be an incomplete part of the JSON. A
  // plain text block has no entry in either map and ends without an item.
  if (auto call = pending_tool_calls_.find(index); call != pending_tool_calls_.end()) {
    PendingToolCall done = std::move(call->second);
    pending_tool_calls_.erase(call);
    out.emplace_back(event::ToolUseDone{std::move(done.id), std::move(done.name),
                                        parse_tool_arguments(done.arguments)});
  } else if (auto thinking = pending_thinking_.find(index); thinking != pending_thinking_.end()) {
    PendingThinking done = std::move(thinking->second);
    pending_thinking_.erase(thinking);
    out.emplace_back(event::ThinkingDone{std::move(done.thinking), std::move(done.signature)});
  }
}

void AnthropicEventStream::message_delta(const EventValue& data) {
  if (auto reason = text_at(data, {"delta", "stop_reason"})) {
    stop_reason_ = StopReason::from_wire(*reason);
  }
  // The count replaces the earlier one instead of adding to it, and an event without one leaves it
  // as it was.
  if (auto output = count_at(data, {"usage", "output_tokens"})) usage_.output_tokens = *output;
}

void AnthropicEventStream::message_stop(std::vector<ModelStreamItem>& out) {
  // Usage goes out before Stop, so Stop is the last item of a complete reply.
  out.emplace_back(event::Usage{usage_});
  out.emplace_back(event::Stop{stop_reason_});
  finished_ = true;
}

void AnthropicEventStream::error(const EventValue& data, std::vector<ModelStreamItem>& out) {
  std::string message = string_at(data, {"error", "message"}).value_or("unknown error");
  out.emplace_back(std::unexpected(ModelError::api(status_, std::move(message))));
  finished_ = true;
}

// Charges bytes to the budget. When it returns false, the error is already in `out` and the stream
// is finished, so the caller must return without adding anything.
bool AnthropicEventStream::take(std::size_t bytes, std::vector<ModelStreamItem>& out) {
  if (budget_.take(bytes)) return true;
  out.emplace_back(std::unexpected(budget_.exceeded()));
  finished_ = true;
  return false;
}

// A body that ends before message_stop or an error was cut short, which is reported as an error
// instead of passing for a complete reply.
void AnthropicEventStream::on_body_end(std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  out.emplace_back(std::unexpected(ModelError::stream_ended()));
  finished_ = true;
}

}  // namespace tavolen::core::model_client
