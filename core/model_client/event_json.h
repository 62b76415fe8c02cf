#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/model_client/event_value_fwd.h"

namespace tavolen::core::model_client {

// Reads the JSON of a stream's events without building a tree of maps per
// event, since that reading is most of a stream's cost: the value stays in
// the reader's own buffers (looked up through core/model_client/event_value.h)
// until the next read, and the buffers are kept from one event to the next.
// Each stream mapper holds one.
class EventJsonReader {
 public:
  EventJsonReader();
  ~EventJsonReader();
  EventJsonReader(EventJsonReader&&) noexcept;
  EventJsonReader& operator=(EventJsonReader&&) noexcept;

  // The value of one event's data, valid until the next read; null when the
  // text is not exactly one JSON value (invalid UTF-8 among them). What is
  // well-formed but beyond the parser is read without losing the rest: an
  // integer beyond 64 bits reads as a double, as a tree would hold it; a lone
  // surrogate escape as U+FFFD; a number beyond the range of a double, and an
  // array or object nested deeper than 127 levels, as null (see held_whole).
  const EventValue* read(std::string_view text);
  // The same without copying the text first: at least
  // PaddedBuffer::kPadding readable bytes must follow it (as they follow an
  // event's data in the event-stream reader's buffers).
  const EventValue* read_padded(std::string_view text);

  // False when the last value read holds a null in place of a value the
  // reader could not hold (a number beyond a double's range, nesting
  // deeper than the limit): a member read whole (a tool call's input) may
  // then not be what was sent.
  bool held_whole() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The member of a tool call's arguments that stands for text which was not
// one JSON value: its value is the reader's reason, so the call can be
// answered with why instead of running on arguments that are not there.
inline constexpr const char* kUnreadableToolInput = "$unreadableInput";

// A tool call's arguments as the model streamed them: their JSON value, an
// empty object when there is no text, or {"$unreadableInput": reason} when
// the text is not one JSON value (invalid UTF-8 among them). A lone
// surrogate escape reads as U+FFFD.
nlohmann::json parse_tool_arguments(std::string_view text);

}  // namespace tavolen::core::model_client
