/*
 * Reads and checks the stored profile choice against the names of PermissionProfile::builtins().
 * Both entry points apply the same two tests, but where reading falls back to read-only, storing
 * is refused with a text.
 */
#include "core/safety/profile_choice.h"

#include "core/safety/permission_profile.h"

namespace tavolen::core::safety {
namespace {

bool names_builtin(std::string_view name) {
  // Only the names matter here, so empty roots will do.
  for (const auto& profile : PermissionProfile::builtins({})) {
    if (profile.name == name) return true;
  }
  return false;
}

bool asks_for_startup(const nlohmann::json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

}  // namespace

std::optional<std::string> chosen_profile_name(const std::optional<nlohmann::json>& stored) {
  if (!stored || asks_for_startup(*stored)) return std::nullopt;
  if (stored->is_string() && names_builtin(stored->get_ref<const std::string&>())) {
    return stored->get<std::string>();
  }
  // Reached by ":Workspace", " :workspace" or the number 5, since names must match exactly.
  return std::string(kReadOnlyProfileName);
}

std::optional<std::string> profile_choice_refusal(const nlohmann::json& value) {
  if (asks_for_startup(value)) return std::nullopt;
  if (value.is_string() && names_builtin(value.get_ref<const std::string&>())) return std::nullopt;
  std::string names;
  for (const auto& profile : PermissionProfile::builtins({})) {
    // The first name gets no comma: ":read_only", ":workspace", ":workspace_strict".
    names += names.empty() ? "" : ", ";
    names += "\"" + profile.name + "\"";
  }
  return std::string(kPermissionProfileKey) + " must be one of " + names +
         " exactly, or \"\" or null for the default profile";
}

}  // namespace tavolen::core::safety
