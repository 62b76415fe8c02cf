#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::safety {

// The setting that holds the user's choice of permission profile.
inline constexpr std::string_view kPermissionProfileKey = "permission_profile";

// The strictest built-in profile, what a choice naming none reads as.
inline constexpr std::string_view kReadOnlyProfileName = ":read_only";

// The name of the built-in profile the stored choice asks for; none for the
// start-up profile, which nothing stored, null and "" (the settings'
// "(default)") ask for. Any other value (a misspelled name, another JSON
// type) names no profile the user can have meant and reads as ":read_only",
// so a bad value never leaves a looser profile in force than the one asked
// for.
std::optional<std::string> chosen_profile_name(const std::optional<nlohmann::json>& stored);

// Why `value` may not be stored as the choice, or none when it names a
// built-in profile exactly, is "" or is null.
std::optional<std::string> profile_choice_refusal(const nlohmann::json& value);

}  // namespace tavolen::core::safety
