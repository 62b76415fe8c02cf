#pragma once

// Chromium's network prediction ("preload pages") opens connections of its
// own when a navigation starts or a link is pressed, to the address the
// page is about to load, before any request exists. No request guard sees
// those (see request_screener.h): an agent's page would open TCP
// connections to the very addresses its requests are refused. So the
// profile is written with prediction off before Chromium starts; requests
// are then made only when the page asks for them.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavolen::app::chromium {

// The profile's preferences file, relative to the profile folder.
inline constexpr std::string_view kProfilePreferences = "Default/Preferences";

// Sets "net.network_prediction_options" to 2 (never predict) in the
// profile's preferences, keeping every other preference; a file that does
// not hold a JSON object is replaced (Chromium would set it aside anyway).
// The file is replaced whole, never torn.
std::expected<void, base::Error> turn_off_network_prediction(
    const std::filesystem::path& profile_dir);

}  // namespace tavolen::app::chromium
