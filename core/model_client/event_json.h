#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace tavolen::core::model_client {

// The JSON value of one event's data (or of a tool call's arguments); a
// discarded value when the text is not exactly one JSON value. Of two equal
// member names the later is kept. Every stream mapper reads its events
// through this one function, since that reading is most of a stream's cost.
nlohmann::json parse_event_json(std::string_view text);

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
