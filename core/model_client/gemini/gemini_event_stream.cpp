/*
 * Maps the JSON of each event to stream items, through the quick reader where it takes a chunk and
 * the full reader where it does not. Both paths meet in text_part, take_counts and finish, which
 * keeps their items alike. Within a chunk the parts come first, then the usage, a blocked prompt
 * and last the finish reason. Counts gather in usage_ and go out only with the stop. Once
 * finished_ is set, by a stop, a blocked prompt, a spent budget or the end of the body, later
 * events and the body's end add nothing.
 */
#include "core/model_client/gemini/gemini_event_stream.h"

#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {
namespace {

// Whether the value is null or holds a null at any depth.
bool holds_null(const nlohmann::json& value) {
  if (value.is_null()) return true;
  if (!value.is_structured()) return false;
  // Iterating a JSON object gives its values, so the null in {"a":[1,null]} is found just as in a
  // plain list.
  for (const auto& element : value) {
    if (holds_null(element)) return true;
  }
  return false;
}

// The first of the candidates when it is an object.
std::optional<EventValue> first_candidate(const EventValue& candidates) {
  simdjson::dom::array list;
  // get returns an error code, non-zero when the value is not an array, so the list is not touched
  // in that case.
  if (candidates.get(list) || list.size() == 0) return std::nullopt;
  const EventValue first = *list.begin();
  if (!first.is_object()) return std::nullopt;
  return first;
}

}  // namespace

void GeminiEventStream::on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  if (reading_ == Reading::QuickFirst) {
    if (const GeminiChunk* chunk = quick_reader_.read_padded(event.data)) {
      ordinary_chunk(*chunk, out);
      return;
    }
  }
  const EventValue* read = reader_.read_padded(event.data);
  if (!read || !read->is_object()) return;
  // Each object is walked once for all the members the mapping needs.
  const auto [candidates, metadata, feedback] =
      members_of(*read, {"candidates", "usageMetadata", "promptFeedback"});
  const auto candidate = candidates ? first_candidate(*candidates) : std::nullopt;
  std::optional<EventValue> finish_reason;
  if (candidate) {
    const auto [content, reason] = members_of(*candidate, {"content", "finishReason"});
    if (content) parts(*content, out);
    // The parts may have spent the budget; going on could add items after the error that ended the
    // stream.
    if (finished_) return;
    finish_reason = reason;
  }
  if (metadata) usage(*metadata);
  // Looked at before the finish reason: a chunk with both ends in this error and gives no stop.
  if (auto reason = feedback ? string_at(*feedback, {"blockReason"}) : std::nullopt) {
    out.emplace_back(
        std::unexpected(ModelError::api(400, "Gemini blocked the prompt (" + *reason + ")")));
    finished_ = true;
    return;
  }
  std::string_view reason;
  // A reason that is not a string, null included, leaves the stream open for later chunks.
  if (finish_reason && !finish_reason->get(reason)) finish(reason, out);
}

void GeminiEventStream::ordinary_chunk(const GeminiChunk& chunk,
                                       std::vector<ModelStreamItem>& out) {
  for (const auto& part : chunk.parts) {
    text_part(part.text, part.thought, out);
    if (finished_) return;
  }
  // A chunk without usage must not reach take_counts, which sets the output count to 0 when given
  // no counts.
  if (chunk.has_usage) {
    take_counts(chunk.prompt_tokens, chunk.candidates_tokens, chunk.thoughts_tokens,
                chunk.cached_tokens);
  }
  if (chunk.finish_reason) finish(*chunk.finish_reason, out);
}

void GeminiEventStream::finish(std::string_view reason, std::vector<ModelStreamItem>& out) {
  out.emplace_back(event::Usage{usage_});
  out.emplace_back(event::Stop{map_finish_reason(reason, saw_function_call_)});
  finished_ = true;
}

void GeminiEventStream::parts(const EventValue& content, std::vector<ModelStreamItem>& out) {
  const auto found = member_of(content, "parts");
  simdjson::dom::array list;
  if (!found || found->get(list)) return;
  for (const EventValue part : list) {
    const auto [call, text, thought] = members_of(part, {"functionCall", "text", "thought"});
    std::string_view text_value;
    // A call wins over a text in the same part.
    if (call) {
      function_call(*call, out);
    } else if (text && !text->get(text_value)) {
      text_part(text_value, thought && is_true(*thought), out);
    }
    if (finished_) return;
  }
}

void GeminiEventStream::text_part(std::string_view text, bool thought,
                                  std::vector<ModelStreamItem>& out) {
  if (!take(text.size(), out)) return;
  if (thought) {
    out.emplace_back(event::ThinkingDelta{std::string(text)});
  } else {
    out.emplace_back(event::TextDelta{std::string(text)});
  }
}

bool GeminiEventStream::take(std::size_t bytes, std::vector<ModelStreamItem>& out) {
  if (budget_.take(bytes)) return true;
  out.emplace_back(std::unexpected(budget_.exceeded()));
  finished_ = true;
  return false;
}

void GeminiEventStream::function_call(const EventValue& call, std::vector<ModelStreamItem>& out) {
  std::string name = string_at(call, {"name"}).value_or("");
  const auto args = find_path(call, {"args"});
  // The arguments count as their JSON text.
  const std::size_t args_bytes = args ? simdjson::to_string(*args).size() : 0;
  // Checked before the input is built. For the name "f" and the arguments {"p":1} this takes
  // kPendingPartBytes + 1 + 7.
  if (!take(kPendingPartBytes + name.size() + args_bytes, out)) return;
  nlohmann::json input = args ? to_json_tree(*args) : nlohmann::json::object();
  if (!reader_.held_whole() && holds_null(input)) {
    // A value the reader could not hold may stand behind a null here: the
    // call is answered with why rather than run on arguments not sent.
    input =
        nlohmann::json{{kUnreadableToolInput, "number out of range or recursion limit exceeded"}};
  }
  saw_function_call_ = true;
  std::string id = name + "-" + std::to_string(call_counter_++);
  // Uses the id and the name before the next line moves them away, so the two lines cannot change
  // places.
  out.emplace_back(event::ToolUseStart{id, name});
  out.emplace_back(event::ToolUseDone{std::move(id), std::move(name), std::move(input)});
}

void GeminiEventStream::usage(const EventValue& metadata) {
  if (!metadata.is_object()) {
    usage_.output_tokens = 0;
    return;
  }
  take_counts(
      count_at(metadata, {"promptTokenCount"}), count_at(metadata, {"candidatesTokenCount"}),
      count_at(metadata, {"thoughtsTokenCount"}), count_at(metadata, {"cachedContentTokenCount"}));
}

void GeminiEventStream::take_counts(std::optional<std::uint64_t> prompt,
                                    std::optional<std::uint64_t> candidates,
                                    std::optional<std::uint64_t> thoughts,
                                    std::optional<std::uint64_t> cached) {
  if (prompt) usage_.input_tokens = *prompt;
  // Worked out anew from each usage object, not added up: 5 candidates tokens and later only 3
  // thoughts tokens give 3, while the input and cached counts keep their last value.
  usage_.output_tokens = candidates.value_or(0) + thoughts.value_or(0);
  if (cached) usage_.cache_read_input_tokens = *cached;
}

void GeminiEventStream::on_body_end(std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  out.emplace_back(std::unexpected(ModelError::stream_ended()));
  finished_ = true;
}

StopReason map_finish_reason(std::string_view reason, bool saw_function_call) {
  if (reason == "MAX_TOKENS") return StopReason{StopReason::Kind::MaxTokens, {}};
  // After a call, every word but the token limit means tool use, even one not known here.
  if (saw_function_call) return StopReason{StopReason::Kind::ToolUse, {}};
  if (reason == "STOP") return StopReason{StopReason::Kind::EndTurn, {}};
  return StopReason{StopReason::Kind::Other, std::string(reason)};
}

}  // namespace tavolen::core::model_client
