#include "core/model_client/event_json.h"

#include <string>

#include "core/model_client/event_value.h"
#include "core/model_client/padded_buffer.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::model_client {

// Arrays and objects nest at most this deep in event data, as in the
// project's strict reader; what lies deeper reads as null.
constexpr std::size_t kMaxEventNesting = jsonrpc::kMaxJsonNesting;
// The parser counts a scalar as a level of its own: one more level lets it
// hold every value the strict reader holds.
constexpr std::size_t kParserDepth = kMaxEventNesting + 1;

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

  bool held_whole = true;

  const EventValue* outcome(simdjson::error_code error, std::string_view text) {
    held_whole = true;
    if (!error) return &value;
    // Well-formed text the parser refuses: an integer beyond 64 bits (held as
    // a double, as a tree holds it), a lone surrogate escape (read as U+FFFD,
    // as a tool's input is), a number beyond the range of a double or nesting
    // deeper than the limit (read as null). Such a value must not cost the
    // event its other members, the text of a chunk among them: the strict
    // reader takes the text, and its value's text reads again. Text that is
    // not one JSON value stays refused.
    auto tree = jsonrpc::read_json(text, jsonrpc::JsonReadOptions{.replace_lone_surrogates = true,
                                                                  .unholdable_as_null = true});
    if (!tree) return nullptr;
    const std::string rewritten = tree->value.dump();
    if (parse(rewritten)) return nullptr;
    held_whole = !tree->replaced_unholdable;
    return &value;
  }
};

EventJsonReader::EventJsonReader() : state_(std::make_unique<State>()) {
  // Should this first allocation fail, the first read tries again and
  // refuses its event.
  [[maybe_unused]] const auto allocated = state_->parser.allocate(1 << 12, kParserDepth);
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

bool EventJsonReader::held_whole() const { return state_->held_whole; }

nlohmann::json parse_tool_arguments(std::string_view text) {
  if (text.empty()) return nlohmann::json::object();
  // A lone surrogate escape (broken text) reads as U+FFFD, so the tool sees
  // what it was given; other faults are answered with why.
  auto parsed = jsonrpc::read_json(text, jsonrpc::JsonReadOptions{.replace_lone_surrogates = true});
  if (!parsed) return nlohmann::json{{kUnreadableToolInput, parsed.error().to_string()}};
  return std::move(parsed->value);
}

}  // namespace tavolen::core::model_client
