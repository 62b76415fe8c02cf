/*
 * Merges one setting into a profile's preferences: makes the folder, reads the JSON that is there
 * or starts from an empty object, and replaces the file.
 */
#include "app/chromium/network_prediction.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file.h"

namespace tavolen::app::chromium {

namespace {

// Chromium's value for "never predict network actions".
constexpr int kNeverPredict = 2;

}  // namespace

std::expected<void, base::Error> turn_off_network_prediction(
    const std::filesystem::path& profile_dir) {
  const auto file = profile_dir / kProfilePreferences;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return std::unexpected(base::Error::io(error));
  nlohmann::json preferences = nlohmann::json::object();
  if (auto text = base::read_file(file)) {
    // Without exceptions, bad text gives a discarded value, which is not an object, so the empty
    // one stays.
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) preferences = std::move(parsed);
  }
  // Indexing a missing key inserts null, so an absent "net" and one holding 3 both become an
  // object.
  if (!preferences["net"].is_object()) preferences["net"] = nlohmann::json::object();
  preferences["net"]["network_prediction_options"] = kNeverPredict;
  return base::replace_file(file, preferences.dump(), 0600);
}

}  // namespace tavolen::app::chromium
