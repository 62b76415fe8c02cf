#pragma once

// Lenient lookups into a stream event's JSON as the event reader holds it.
// Only the stream mappers' sources include this: the parser's header is
// large, and a header of theirs names the value through event_value_fwd.h.

#include <simdjson.h>

#include <array>
#include <cstddef>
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

// The members of those names (in their order) found in one pass over the
// object, of two equal names the later; all nothing when the value is not an
// object. For a mapper that needs several members of one object, where a
// lookup each would walk it again and again.
// Whether a member's name is `name`: names are short, and comparing them in
// place beats a call of memcmp for each.
inline bool key_is(const simdjson::dom::object::iterator& member, std::string_view name) {
  if (member.key_length() != name.size()) return false;
  const char* key = member.key_c_str();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (key[i] != name[i]) return false;
  }
  return true;
}

template <std::size_t N>
std::array<std::optional<EventValue>, N> members_of(const EventValue& object,
                                                    const std::string_view (&names)[N]) {
  std::array<std::optional<EventValue>, N> found;
  simdjson::dom::object members;
  if (object.get(members)) return found;
  for (auto member = members.begin(); member != members.end(); ++member) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key_is(member, names[i])) {
        found[i] = member.value();
        break;
      }
    }
  }
  return found;
}

// A path through nested objects; nothing as soon as a step is not an object
// or lacks the member.
std::optional<EventValue> find_path(const EventValue& value,
                                    std::initializer_list<std::string_view> path);

// The text at the path when it is a JSON string, as a view into the
// reader's buffers (valid until its next read): for text that is only
// compared.
std::optional<std::string_view> text_at(const EventValue& value,
                                        std::initializer_list<std::string_view> path);

// The text at the path when it is a JSON string.
std::optional<std::string> string_at(const EventValue& value,
                                     std::initializer_list<std::string_view> path);

// The value when it is a non-negative integer.
std::optional<std::uint64_t> count_of(const EventValue& value);

// The number at the path when it is a non-negative integer.
std::optional<std::uint64_t> count_at(const EventValue& value,
                                      std::initializer_list<std::string_view> path);

// True only for the JSON literal true.
bool is_true(const EventValue& value);

// The value as a JSON tree, with the number kinds the project's reader
// gives: for the few values a mapper hands on whole (a tool call's input).
nlohmann::json to_json_tree(const EventValue& value);

}  // namespace tavolen::core::model_client
