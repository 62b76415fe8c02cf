/*
 * Looks values up in a parsed event and copies them out of it. A path lookup goes down one object
 * at a time through member_of, and text_at, string_at and count_at then check the kind of what was
 * found. A missing member or a value of another kind comes back as nothing, not as an error. Views
 * and elements still point into the reader's buffers, while string_at and to_json_tree give copies
 * that outlive its next read.
 */
#include "core/model_client/event_value.h"

namespace tavolen::core::model_client {

std::optional<EventValue> member_of(const EventValue& object, std::string_view name) {
  simdjson::dom::object members;
  // get answers an error code, true on failure, so any value but an object leaves here.
  if (object.get(members)) return std::nullopt;
  // Every member is looked at, not just the first of the name: of two equal
  // names a tree keeps the later, and so must a lookup.
  std::optional<EventValue> found;
  for (auto member = members.begin(); member != members.end(); ++member) {
    if (key_is(member, name)) found = member.value();
  }
  return found;
}

std::optional<EventValue> find_path(const EventValue& value,
                                    std::initializer_list<std::string_view> path) {
  // An empty path gives back the value itself.
  std::optional<EventValue> current = value;
  for (std::string_view name : path) {
    // With {"a":{"b":"text"}}, the path a, b, deeper asks a string for a member at its third step
    // and so ends in nothing.
    current = member_of(*current, name);
    if (!current) return std::nullopt;
  }
  return current;
}

std::optional<std::string_view> text_at(const EventValue& value,
                                        std::initializer_list<std::string_view> path) {
  const auto found = find_path(value, path);
  std::string_view text;
  // found is tested first, since get may only be called on a value that is there.
  if (!found || found->get(text)) return std::nullopt;
  return text;
}

std::optional<std::string> string_at(const EventValue& value,
                                     std::initializer_list<std::string_view> path) {
  const auto text = text_at(value, path);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::uint64_t> count_of(const EventValue& value) {
  // The parser holds an integer that fits both kinds as signed.
  if (value.type() == simdjson::dom::element_type::INT64) {
    // value_unsafe skips the error check, which the type test above has already settled.
    const std::int64_t number = value.get_int64().value_unsafe();
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  // Only integers above the signed range arrive here, such as 18446744073709551615; 1.0 is a
  // double and counts as nothing.
  if (value.type() == simdjson::dom::element_type::UINT64) return value.get_uint64().value_unsafe();
  return std::nullopt;
}

std::optional<std::uint64_t> count_at(const EventValue& value,
                                      std::initializer_list<std::string_view> path) {
  const auto found = find_path(value, path);
  if (!found) return std::nullopt;
  return count_of(*found);
}

bool is_true(const EventValue& value) {
  bool flag = false;
  return !value.get(flag) && flag;
}

nlohmann::json to_json_tree(const EventValue& value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      const simdjson::dom::object members = value.get_object().value_unsafe();
      // Assigning in order keeps the later of two equal names.
      for (const auto member : members) {
        object[std::string(member.key)] = to_json_tree(member.value);
      }
      return object;
    }
    case element_type::ARRAY: {
      nlohmann::json array = nlohmann::json::array();
      const simdjson::dom::array items = value.get_array().value_unsafe();
      for (const auto item : items) array.push_back(to_json_tree(item));
      return array;
    }
    case element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    case element_type::INT64: {
      const std::int64_t number = value.get_int64().value_unsafe();
      // nlohmann's parser stores 7 as unsigned and -4 as signed, so the kind is changed here to
      // match.
      if (number >= 0) return static_cast<std::uint64_t>(number);
      return number;
    }
    case element_type::UINT64:
      return value.get_uint64().value_unsafe();
    case element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case element_type::BOOL:
      return value.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

}  // namespace tavolen::core::model_client
