#include "core/model_client/event_json.h"

#include "jsonrpc/json_reader.h"

namespace tavolen::core::model_client {

// The project's strict reader builds the same values as nlohmann's parser
// and is faster on event data (model_stream_bench measures both).
nlohmann::json parse_event_json(std::string_view text) {
  auto parsed = jsonrpc::read_json(text);
  if (!parsed) return nlohmann::json(nlohmann::json::value_t::discarded);
  return std::move(parsed->value);
}

nlohmann::json parse_tool_arguments(std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  // A lone surrogate escape (broken text) reads as U+FFFD, so the tool sees
  // what it was given; other faults are answered with why.
  auto parsed = jsonrpc::read_json(text, jsonrpc::JsonReadOptions{.replace_lone_surrogates = true});
  if (!parsed) return nlohmann::json{{kUnreadableToolInput, parsed.error().to_string()}};
  return std::move(parsed->value);
}

}  // namespace tavolen::core::model_client
