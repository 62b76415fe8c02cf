/*
 * Checks how delegation settings are read from raw text planted in the settings table. One test
 * pins the defaults, both without a store and with a fresh database; the other runs a table of
 * key, stored text and expected result. The fields differ in type, so each case carries a function
 * that renders its field as a string, and one loop can compare them all.
 */
#include "core/config/orchestration_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/storage/app_state.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::config {
namespace {

class OrchestrationSettingsRead : public storage::testing_support::FreshDbTest {};

TEST_F(OrchestrationSettingsRead, WithoutAStoreOrStoredValuesEverySettingTakesItsDefault) {
  const OrchestrationSettings defaults = OrchestrationSettings::read(std::nullopt);
  EXPECT_TRUE(defaults.inapp_orchestrate);
  EXPECT_EQ(defaults.max_depth, 3u);
  EXPECT_EQ(defaults.max_concurrency, 4u);
  EXPECT_EQ(defaults.await_timeout_secs, 300u);
  EXPECT_FALSE(defaults.prefer_cli_over_subagent);
  EXPECT_EQ(defaults.preferred_cli, std::nullopt);
  EXPECT_TRUE(defaults.review_before_run);
  // Compares whole structs, so a field added later is covered here even before its default is
  // pinned above.
  EXPECT_EQ(OrchestrationSettings::read(Config(*db_)), defaults);
}

TEST_F(OrchestrationSettingsRead, OnlyValuesOfTheAcceptedFormCount) {
  using Field = std::function<std::string(const OrchestrationSettings&)>;
  const Field depth = [](const auto& s) { return std::to_string(s.max_depth); };
  const Field concurrency = [](const auto& s) { return std::to_string(s.max_concurrency); };
  const Field await = [](const auto& s) { return std::to_string(s.await_timeout_secs); };
  const Field review = [](const auto& s) { return std::string(s.review_before_run ? "y" : "n"); };
  const Field prefer = [](const auto& s) {
    return std::string(s.prefer_cli_over_subagent ? "y" : "n");
  };
  const Field orchestrate = [](const auto& s) {
    return std::string(s.inapp_orchestrate ? "y" : "n");
  };
  // Lets the table tell an empty optional from a stored name.
  const Field cli = [](const auto& s) { return s.preferred_cli.value_or("(none)"); };
  struct Case {
    std::string key;
    std::string stored;  // the raw text in the settings table
    Field field;
    std::string expected;
  };
  // A refused value must give the default, not the value of the case before: "2" gives 2, then the
  // string "2" gives 4 again. The refused booleans are chosen to show a conversion: 0 read as
  // false would turn review off, and 1 read as true would turn prefer on.
  const std::vector<Case> cases{
      {"orchestration.maxConcurrency", "0", concurrency, "4"},
      {"orchestration.maxConcurrency", "2", concurrency, "2"},
      {"orchestration.maxConcurrency", "\"2\"", concurrency, "4"},
      {"orchestration.maxConcurrency", "-2", concurrency, "4"},
      {"orchestration.maxConcurrency", "2.5", concurrency, "4"},
      {"orchestration.maxConcurrency", "2.0", concurrency, "4"},
      {"orchestration.maxConcurrency", "true", concurrency, "4"},
      {"orchestration.maxConcurrency", "not json", concurrency, "4"},
      {"orchestration.maxDepth", "7", depth, "7"},
      {"orchestration.maxDepth", "0", depth, "3"},
      {"orchestration.awaitTimeoutSecs", "60", await, "60"},
      {"orchestration.awaitTimeoutSecs", "-60", await, "300"},
      {"orchestration.reviewBeforeRun", "false", review, "n"},
      {"orchestration.reviewBeforeRun", "\"false\"", review, "y"},
      {"orchestration.reviewBeforeRun", "0", review, "y"},
      {"orchestration.preferCliOverSubagent", "true", prefer, "y"},
      {"orchestration.preferCliOverSubagent", "1", prefer, "n"},
      {"flags.inapp_orchestrate", "false", orchestrate, "n"},
      {"flags.inapp_orchestrate", "\"false\"", orchestrate, "y"},
      {"orchestration.preferredCli", "\"codex\"", cli, "codex"},
      {"orchestration.preferredCli", "42", cli, "(none)"},
  };
  const storage::AppState raw(*db_);
  // Rows stay in place from case to case, which does no harm because each case looks only at the
  // field of its own key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.stored);
    ASSERT_TRUE(raw.set(c.key, c.stored));
    // A new Config for each case begins with no kept copies, so the text just planted is read from
    // the database.
    EXPECT_EQ(c.field(OrchestrationSettings::read(Config(*db_))), c.expected);
  }
}

}  // namespace
}  // namespace tavolen::core::config
