#include "core/model_client/gemini/gemini_event_stream.h"

#include "core/model_client/event_json.h"
#include "core/model_client/json_lookup.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;

// The first candidate when it is an object.
const json* first_candidate(const json& chunk) {
  const json* candidates = find_path(chunk, {"candidates"});
  if (!candidates || !candidates->is_array() || candidates->empty()) return nullptr;
  const json& first = candidates->front();
  return first.is_object() ? &first : nullptr;
}

}  // namespace

void GeminiEventStream::on_event(const SseEvent& event, std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  const json chunk = parse_event_json(event.data);
  if (!chunk.is_object()) return;

  parts(chunk, out);
  usage(chunk);
  if (auto reason = string_at(chunk, {"promptFeedback", "blockReason"})) {
    out.emplace_back(
        std::unexpected(ModelError::api(400, "Gemini blocked the prompt (" + *reason + ")")));
    finished_ = true;
    return;
  }
  const json* candidate = first_candidate(chunk);
  if (auto reason = candidate ? string_at(*candidate, {"finishReason"}) : std::nullopt) {
    out.emplace_back(event::Usage{usage_});
    out.emplace_back(event::Stop{map_finish_reason(*reason, saw_function_call_)});
    finished_ = true;
  }
}

void GeminiEventStream::parts(const json& chunk, std::vector<ModelStreamItem>& out) {
  const json* candidate = first_candidate(chunk);
  const json* list = candidate ? find_path(*candidate, {"content", "parts"}) : nullptr;
  if (!list || !list->is_array()) return;
  for (const json& part : *list) {
    if (!part.is_object()) continue;
    if (auto call = part.find("functionCall"); call != part.end()) {
      function_call(*call, out);
    } else if (auto text = string_at(part, {"text"})) {
      const json* thought = find_path(part, {"thought"});
      if (thought && thought->is_boolean() && thought->get<bool>()) {
        out.emplace_back(event::ThinkingDelta{std::move(*text)});
      } else {
        out.emplace_back(event::TextDelta{std::move(*text)});
      }
    }
  }
}

void GeminiEventStream::function_call(const json& call, std::vector<ModelStreamItem>& out) {
  std::string name = string_at(call, {"name"}).value_or("");
  const json* args = find_path(call, {"args"});
  json input = args ? *args : json::object();
  saw_function_call_ = true;
  std::string id = name + "-" + std::to_string(call_counter_++);
  out.emplace_back(event::ToolUseStart{id, name});
  out.emplace_back(event::ToolUseDone{std::move(id), std::move(name), std::move(input)});
}

void GeminiEventStream::usage(const json& chunk) {
  const json* metadata = find_path(chunk, {"usageMetadata"});
  if (!metadata) return;
  if (!metadata->is_object()) {
    usage_.output_tokens = 0;
    return;
  }
  if (auto prompt = count_at(*metadata, {"promptTokenCount"})) usage_.input_tokens = *prompt;
  usage_.output_tokens = count_at(*metadata, {"candidatesTokenCount"}).value_or(0) +
                         count_at(*metadata, {"thoughtsTokenCount"}).value_or(0);
  if (auto cached = count_at(*metadata, {"cachedContentTokenCount"})) {
    usage_.cache_read_input_tokens = *cached;
  }
}

void GeminiEventStream::on_body_end(std::vector<ModelStreamItem>& out) {
  if (finished_) return;
  out.emplace_back(std::unexpected(ModelError::stream_ended()));
  finished_ = true;
}

StopReason map_finish_reason(std::string_view reason, bool saw_function_call) {
  if (reason == "MAX_TOKENS") return StopReason{StopReason::Kind::MaxTokens, {}};
  if (saw_function_call) return StopReason{StopReason::Kind::ToolUse, {}};
  if (reason == "STOP") return StopReason{StopReason::Kind::EndTurn, {}};
  return StopReason{StopReason::Kind::Other, std::string(reason)};
}

}  // namespace tavolen::core::model_client
