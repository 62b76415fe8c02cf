/*
 * Turns the settings, credential and profile results into JSON values. The response writers build
 * an object from name and value pairs, calling the item writers for nested records and one shared
 * helper for lists. The order in which pairs are written here does not reach the wire, because the
 * object sorts its members by name. Nothing is left out when empty: an empty string, list or null
 * value still gets its member.
 */
#include "protocol/settings/settings_results.h"

namespace tavolen::protocol {

using jsonrpc::Value;

namespace {

// Starts from an explicit array so that an empty vector is written as [] and not as null.
template <class T>
Value settings_list_of(const std::vector<T>& items) {
  Value written = Value::array();
  for (const auto& item : items) {
    // Profiles and skills arrive as ready JSON values and are appended as they are. The branch is
    // chosen at compile time, so no to_json overload for Value is needed.
    if constexpr (std::is_same_v<T, Value>) {
      written.push_back(item);
    } else {
      written.push_back(to_json(item));
    }
  }
  return written;
}

}  // namespace

Value to_json(const CredentialStatus& status) {
  return Value{{"configured", status.configured}, {"source", status.source}};
}

// The top-level `configured` and `source` repeat the Anthropic entry alone: with just an OpenAI
// key set, `configured` at the top is false while providers.openai.configured is true.
Value to_json(const AuthStatusResponse& response) {
  return Value{{"providers",
                {{"anthropic", to_json(response.anthropic)},
                 {"openai", to_json(response.openai)},
                 {"gemini", to_json(response.gemini)}}},
               {"configured", response.anthropic.configured},
               {"source", response.anthropic.source}};
}

// Answered for every settings read: the members are set one by one, which
// spares the copies an initializer list of pairs makes.
Value to_json(const ConfigGetResponse& response) {
  Value result(Value::value_t::object);
  result["key"] = response.key;
  // Written even when null, so a caller sees the member for an unset key too.
  result["value"] = response.value;
  return result;
}

// `requiresRestart` has no field behind it in FeatureFlagItem; it is a constant on the wire.
Value to_json(const FeatureFlagItem& item) {
  return Value{{"name", item.name},
               {"label", item.label},
               {"description", item.description},
               {"requiresRestart", false},
               {"enabled", item.enabled}};
}

Value to_json(const FlagsListResponse& response) {
  return Value{{"items", settings_list_of(response.items)}};
}

Value to_json(const IdentityGetResponse& response) {
  return Value{{"identity", response.identity},
               {"preferences", response.preferences},
               {"pinned_context", response.pinned_context}};
}

Value to_json(const PermissionProfilesResponse& response) {
  return Value{{"profiles", settings_list_of(response.profiles)}};
}

Value to_json(const SlashCommandItem& item) {
  return Value{{"name", item.name}, {"help", item.help}};
}

Value to_json(const SlashCommandsResponse& response) {
  return Value{{"commands", settings_list_of(response.commands)}};
}

// `errors` is a count, written as 0 when no skill failed, not a list of messages.
Value to_json(const SkillsListResponse& response) {
  return Value{{"items", settings_list_of(response.items)}, {"errors", response.errors}};
}

Value to_json(const WorkspaceScopesResponse& response) {
  return Value{{"global", response.global}};
}

jsonrpc::Value to_json(const PermissionProfileSummary& summary) {
  return jsonrpc::Value{{"id", summary.id},
                        {"approval", summary.approval},
                        {"writable", summary.writable},
                        {"network", summary.network}};
}

}  // namespace tavolen::protocol
