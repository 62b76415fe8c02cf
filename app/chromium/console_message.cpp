/*
 * Turns the arguments of a console event into one line of text. For each argument the first usable
 * form wins: its value, then the unserializable value, then the description, and last the bare
 * type name.
 */
#include "app/chromium/console_message.h"

#include "app/chromium/json_member.h"

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

// One argument, a DevTools RemoteObject.
std::string argument_text(const json& argument) {
  if (!argument.is_object()) return {};
  // JSON null counts as a primitive and gives "null"; an array or object found here falls through
  // to the description.
  if (const auto value = argument.find("value"); value != argument.end()) {
    if (value->is_string()) return value->get<std::string>();
    if (value->is_primitive()) return value->dump();
  }
  // Values JSON cannot carry: NaN, Infinity, -0, big integers.
  if (auto unserializable = string_member(argument, "unserializableValue");
      !unserializable.empty()) {
    return unserializable;
  }
  if (auto description = string_member(argument, "description"); !description.empty()) {
    return description;
  }
  // Only undefined has neither value nor description.
  return string_member(argument, "type");
}

}  // namespace

std::string console_message_text(const json& params) {
  if (!params.is_object()) return {};
  const auto args = params.find("args");
  if (args == params.end() || !args->is_array()) return {};
  std::string text;
  // A flag and not text.empty(), because an empty first argument still gets its separator.
  bool first = true;
  for (const auto& argument : *args) {
    if (!first) text.push_back(' ');
    first = false;
    text += argument_text(argument);
  }
  return text;
}

}  // namespace tavolen::app::chromium
