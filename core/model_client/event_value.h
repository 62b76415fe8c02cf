#pragma once

// Lenient lookups into a stream event's JSON as the event reader holds it.
// Only the stream mappers' sources include this: the parser's header is
// large, and a header of theirs names the value through event_value_fwd.h.

#include <simdjson.h>

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/model_client/event_value_fwd.h"

namespace tavolen::core::model_client {

// The object's member of that name; of two equal names the later, as a
// tree would keep it. Nothing when the value is not an object.
std::optional<EventValue> member_of(const EventValue& object, std::string_view name);

// A path through nested objects; nothing as soon as a step is not an object
// or lacks the member.
std::optional<EventValue> find_path(const EventValue& value,
                                    std::initializer_list<std::string_view> path);

// The text at the path when it is a JSON string.
std::optional<std::string> string_at(const EventValue& value,
                                     std::initializer_list<std::string_view> path);

// The number at the path when it is a non-negative integer.
std::optional<std::uint64_t> count_at(const EventValue& value,
                                      std::initializer_list<std::string_view> path);

// True only for the JSON literal true.
bool is_true(const EventValue& value);

// The value as a JSON tree, with the number kinds the project's reader
// gives: for the few values a mapper hands on whole (a tool call's input).
nlohmann::json to_json_tree(const EventValue& value);

}  // namespace tavolen::core::model_client
