/*
 * Runs the preference change on real temporary profiles and compares the whole resulting JSON, so
 * a lost or an added preference fails as well as a wrong value.
 */
#include "app/chromium/network_prediction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "testing/temp_dir.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

// An unreadable file gives a null value, which differs from each expected object, so the
// comparison fails instead of the helper.
json preferences_of(const std::filesystem::path& profile) {
  const auto text = base::read_file(profile / kProfilePreferences);
  if (!text) return json();
  return json::parse(*text, nullptr, false);
}

TEST(NetworkPrediction, IsTurnedOffKeepingTheProfilesOtherPreferences) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // none: no file yet
    json after;
  };
  const Case cases[] = {
      {"new profile", std::nullopt, {{"net", {{"network_prediction_options", 2}}}}},
      {"kept preferences",
       R"({"browser":{"x":1},"net":{"network_prediction_options":0,"other":true}})",
       {{"browser", {{"x", 1}}}, {"net", {{"network_prediction_options", 2}, {"other", true}}}}},
      {"net not an object", R"({"net":3})", {{"net", {{"network_prediction_options", 2}}}}},
      {"not JSON", "{torn", {{"net", {{"network_prediction_options", 2}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tavolen::testing::TempDir profile;
    // A fresh folder for each case, so no case sees another's file. "new profile" leaves even
    // "Default" absent, and the function has to create it.
    if (c.before) {
      std::filesystem::create_directories(profile.path() / "Default");
      std::ofstream(profile.path() / kProfilePreferences) << *c.before;
    }
    ASSERT_TRUE(turn_off_network_prediction(profile.path()).has_value());
    EXPECT_EQ(preferences_of(profile.path()), c.after);
  }
}

TEST(NetworkPrediction, AProfileThatCannotBeWrittenIsAnError) {
  tavolen::testing::TempDir data;
  const auto blocker = data.path() / "file";
  std::ofstream(blocker) << "x";
  // The profile path is a regular file, so the "Default" folder cannot be made under it.
  EXPECT_FALSE(turn_off_network_prediction(blocker).has_value());
}

}  // namespace
}  // namespace tavolen::app::chromium
