#include "core/model_client/event_json.h"

#include <string>

#include "core/model_client/event_value.h"
#include "core/model_client/padded_buffer.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::model_client {

// Arrays and objects nest at most this deep in event data, as in the
// project's strict reader; deeper text is not an event.
constexpr std::size_t kMaxEventNesting = jsonrpc::kMaxJsonNesting;

static_assert(PaddedBuffer::kPadding >= simdjson::SIMDJSON_PADDING,
              "the parser reads ahead past a padded buffer's text");

struct EventJsonReader::State {
  simdjson::dom::parser parser;
  simdjson::dom::element value;
  std::string padded;  // the text, with the parser's padding after it

  simdjson::error_code parse(std::string_view text) {
    padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(text);
    return parse_padded(padded);
  }
  simdjson::error_code parse_padded(std::string_view text) {
    return parser.parse(text.data(), text.size(), false).get(value);
  }

  const EventValue* outcome(simdjson::error_code error, std::string_view text) {
    if (!error) return &value;
    if (error != simdjson::NUMBER_ERROR) return nullptr;
    // An integer beyond 64 bits, which the parser refuses: the strict reader
    // holds it as a double, and its text of the value reads again.
    auto tree = jsonrpc::read_json(text);
    if (!tree) return nullptr;
    const std::string rewritten = tree->value.dump();
    return parse(rewritten) ? nullptr : &value;
  }
};

EventJsonReader::EventJsonReader() : state_(std::make_unique<State>()) {
  // Should this first allocation fail, the first read tries again and
  // refuses its event.
  [[maybe_unused]] const auto allocated = state_->parser.allocate(1 << 12, kMaxEventNesting);
}

EventJsonReader::~EventJsonReader() = default;
EventJsonReader::EventJsonReader(EventJsonReader&&) noexcept = default;
EventJsonReader& EventJsonReader::operator=(EventJsonReader&&) noexcept = default;

const EventValue* EventJsonReader::read(std::string_view text) {
  return state_->outcome(state_->parse(text), text);
}

const EventValue* EventJsonReader::read_padded(std::string_view text) {
  return state_->outcome(state_->parse_padded(text), text);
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
