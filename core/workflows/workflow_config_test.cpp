/*
 * Pins down how "config.json" is read: which values are accepted, which defaults stand in for
 * absent members and the exact text of the errors. Accepted texts go through read_config, which
 * fails the test when the reader refuses them, while refused ones call the reader directly to get
 * at its error. One test also checks that a trigger's own JSON object can be read back to an equal
 * trigger.
 */
#include "core/workflows/workflow_config.h"

#include <gtest/gtest.h>

namespace tavolen::core::workflows {
namespace {

using nlohmann::json;

// The message after << is evaluated only when the expectation fails, so error() is not touched on
// a successful read. After a failure the default config is returned and the calling test goes on
// to its own comparisons.
WorkflowConfig read_config(std::string_view text) {
  auto config = WorkflowConfig::from_json_text(text);
  EXPECT_TRUE(config.has_value()) << text << ": " << config.error().to_string();
  return config.value_or(WorkflowConfig{});
}

TEST(WorkflowConfigTest, ReadsARichConfig) {
  // Inside "parameters" a repeated key is allowed and the last value wins, so "x" ends as "z". The
  // trigger's "note" and the top-level "unknown" are skipped without leaving a trace in the
  // result.
  const WorkflowConfig config = read_config(R"({
    "trigger": {"kind": "cron", "spec": "*/5 * * * *", "note": "ignored"},
    "parameters": {"b": [1, 2.5, null], "a": {"x": "y", "x": "z"}},
    "browser_mode": "headless",
    "unknown": {"deep": [true]}
  })");
  EXPECT_EQ(config.trigger, Trigger{Trigger::Cron{"*/5 * * * *"}});
  EXPECT_EQ(config.parameters, (json{{"a", {{"x", "z"}}}, {"b", json::array({1, 2.5, nullptr})}}));
  EXPECT_EQ(config.browser_mode, "headless");
}

TEST(WorkflowConfigTest, DefaultsAndTriggerKinds) {
  const WorkflowConfig defaults = read_config(" {} \n");
  EXPECT_EQ(defaults.trigger, Trigger{Trigger::Manual{}});
  EXPECT_EQ(defaults.trigger.kind(), "manual");
  EXPECT_TRUE(defaults.parameters.is_null());
  EXPECT_FALSE(defaults.browser_mode.has_value());
  EXPECT_EQ(defaults, WorkflowConfig{});

  // An empty brace in first place stands for the default trigger, which is the manual one. In the
  // first case "spec" is a number, yet it is accepted: a "once" trigger has no such member, so it
  // counts as unknown and its type is not looked at.
  const struct {
    const char* text;
    WorkflowConfig expected;
  } cases[] = {
      {R"({"trigger": {"kind": "once", "spec": 5}})", {Trigger{Trigger::Once{}}, {}, {}}},
      {R"({"trigger": {"kind": "manual"}})", {Trigger{Trigger::Manual{}}, {}, {}}},
      {R"({"trigger": {"topic": "mail", "kind": "event"}})",
       {Trigger{Trigger::Event{"mail"}}, {}, {}}},
      {R"({"parameters": "text", "browser_mode": null})", {{}, json("text"), {}}},
      {R"({"parameters": [1]})", {{}, json::array({1}), {}}},
      {R"({"parameters": false})", {{}, json(false), {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_config(c.text), c.expected) << c.text;
}

TEST(WorkflowConfigTest, TriggersWriteTheirJsonObject) {
  const struct {
    Trigger trigger;
    json expected;
  } cases[] = {
      {Trigger{Trigger::Once{}}, {{"kind", "once"}}},
      {Trigger{Trigger::Cron{"0 9 * * 1"}}, {{"kind", "cron"}, {"spec", "0 9 * * 1"}}},
      {Trigger{Trigger::Event{"inbox"}}, {{"kind", "event"}, {"topic", "inbox"}}},
      {Trigger{Trigger::Manual{}}, {{"kind", "manual"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.trigger.to_json(), c.expected);
    // The double braces build an object with the one member "trigger"; single braces would build
    // an array of two values.
    const auto back = WorkflowConfig::from_json_text(json{{"trigger", c.expected}}.dump());
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(back->trigger, c.trigger);
  }
}

TEST(WorkflowConfigTest, RejectsMalformedConfigs) {
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {R"({"trigger": {"kind": "hourly"}})",
       "unknown variant `hourly`, expected one of `once`, `cron`, `event`, `manual`"},
      {R"({"trigger": {"kind": "Cron", "spec": "* * * * *"}})",
       "unknown variant `Cron`, expected one of `once`, `cron`, `event`, `manual`"},
      {R"({"trigger": {"spec": "* * * * *"}})", "missing field `kind`"},
      {R"({"trigger": {"kind": 1}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"trigger": {"kind": "cron"}})", "missing field `spec`"},
      {R"({"trigger": {"kind": "cron", "spec": null}})", "invalid type: null, expected a string"},
      {R"({"trigger": {"kind": "event"}})", "missing field `topic`"},
      {R"({"trigger": "manual"})",
       "invalid type: string \"manual\", expected internally tagged enum Trigger"},
      {R"({"trigger": null})", "invalid type: null, expected internally tagged enum Trigger"},
      {R"({"trigger": {"kind": "once", "kind": "manual"}})", "duplicate field `kind`"},
      {R"({"trigger": {"kind": "cron", "spec": "a", "spec": "b"}})", "duplicate field `spec`"},
      {R"({"browser_mode": "a", "browser_mode": "b"})", "duplicate field `browser_mode`"},
      {R"({"parameters": null, "parameters": 1})", "duplicate field `parameters`"},
      {R"({"browser_mode": 3})", "invalid type: integer `3`, expected a string"},
      {R"([])", "invalid type: sequence, expected struct WorkflowConfig"},
      {R"("config")", "invalid type: string \"config\", expected struct WorkflowConfig"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{\n  \"trigger\": ", "EOF while parsing a value at line 2 column 14"},
  };
  for (const auto& c : cases) {
    const auto config = WorkflowConfig::from_json_text(c.text);
    ASSERT_FALSE(config.has_value()) << c.text;
    EXPECT_EQ(config.error().to_string(), c.error) << c.text;
  }
}

// The counterpart of the duplicate-field cases above: only members that the reader knows may not
// repeat, both at the top level and inside the trigger.
TEST(WorkflowConfigTest, UnknownMembersMayRepeat) {
  EXPECT_EQ(read_config(R"({"x": 1, "x": 2, "trigger": {"kind": "once", "y": 1, "y": 2}})"),
            (WorkflowConfig{Trigger{Trigger::Once{}}, {}, {}}));
}

}  // namespace
}  // namespace tavolen::core::workflows
