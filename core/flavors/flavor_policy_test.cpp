/*
 * Checks the policy in two halves: what a sidecar's text is read as, and which spawn requests a
 * rule refuses. The reading tests compare whole policies, so a case for one key also proves that
 * the other members kept their defaults. The guardrail table builds its rules directly and
 * compares full messages. The last test joins the halves, from YAML text to decision.
 */
#include "core/flavors/flavor_policy.h"

#include <gtest/gtest.h>

namespace tavolen::core::flavors {
namespace {

using Names = std::vector<std::string>;

// Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void. After
// a failed read it hands back defaults, so the caller's own comparison still runs.
FlavorPolicy read_policy(std::string_view text) {
  auto policy = FlavorPolicy::from_yaml(text);
  EXPECT_TRUE(policy.has_value()) << text << ": " << policy.error().to_string();
  return policy.value_or(FlavorPolicy{});
}

TEST(FlavorPolicyTest, ReadsARichSidecar) {
  // The `notes` key is not a policy field, so the test also shows that an unknown key with a
  // nested value is skipped.
  const FlavorPolicy policy = read_policy(
      "preferred_executors:\n"
      "  - subagent\n"
      "  - cli:claude\n"
      "can_spawn: [builder, reviewer]\n"
      "token_cap: 200000\n"
      "model: claude-sonnet\n"
      "notes: {free: [form]}\n");
  EXPECT_EQ(policy,
            (FlavorPolicy{Names{"subagent", "cli:claude"}, CanSpawn{Names{"builder", "reviewer"}},
                          200000, "claude-sonnet"}));
}

TEST(FlavorPolicyTest, EmptySidecarsGiveTheDefaults) {
  const FlavorPolicy defaults{};
  EXPECT_TRUE(defaults.preferred_executors.empty());
  EXPECT_EQ(defaults.can_spawn, CanSpawn{"none"});
  EXPECT_FALSE(defaults.token_cap.has_value());
  EXPECT_FALSE(defaults.model.has_value());
  // An empty value counts as unset for the three keys shown, and `{}` or a bare `---` as an empty
  // sidecar. `can_spawn` is not among them, since an empty value for it is an error.
  for (const char* text :
       {"", "# nothing here\n", "---\n", "{}", "preferred_executors:\ntoken_cap:\nmodel:\n",
        "token_cap: ~\nmodel: null"}) {
    EXPECT_EQ(read_policy(text), defaults) << text;
  }
}

TEST(FlavorPolicyTest, ValueShapes) {
  // The word keeps its letter case, and `no` is a string here, not a boolean. Quotes make `5` a
  // word. Hexadecimal 0x10 gives 16 and binary +0b11 gives 3. An unquoted model 4 is kept as text,
  // and an empty quoted model is a set value, different from an absent one.
  const struct {
    const char* text;
    FlavorPolicy expected;
  } cases[] = {
      {"can_spawn: any", {{}, CanSpawn{"any"}, {}, {}}},
      {"can_spawn: NONE", {{}, CanSpawn{"NONE"}, {}, {}}},
      {"can_spawn: no", {{}, CanSpawn{"no"}, {}, {}}},
      {"can_spawn: '5'", {{}, CanSpawn{"5"}, {}, {}}},
      {"can_spawn: []", {{}, CanSpawn{Names{}}, {}, {}}},
      {"can_spawn:\n  - 'true'\n  - planner", {{}, CanSpawn{Names{"true", "planner"}}, {}, {}}},
      {"token_cap: 0x10", {{}, {}, 16, {}}},
      {"token_cap: +0b11", {{}, {}, 3, {}}},
      {"model: 4", {{}, {}, {}, "4"}},
      {"model: ''", {{}, {}, {}, ""}},
      {"preferred_executors: [inline, browser, terminal]",
       {Names{"inline", "browser", "terminal"}, {}, {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_policy(c.text), c.expected) << c.text;
}

TEST(FlavorPolicyTest, RejectsTheWholeSidecar) {
  constexpr std::string_view kNoVariant =
      "data did not match any variant of untagged enum CanSpawn";
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"can_spawn: true", std::string(kNoVariant) + " at line 1 column 12"},
      {"can_spawn: 5", std::string(kNoVariant) + " at line 1 column 12"},
      {"can_spawn: ~", std::string(kNoVariant) + " at line 1 column 12"},
      {"can_spawn:\nmodel: m", std::string(kNoVariant) + " at line 2 column 1"},
      {"can_spawn: {a: b}", std::string(kNoVariant) + " at line 1 column 12"},
      {"can_spawn: [builder, 3]", std::string(kNoVariant) + " at line 1 column 12"},
      {"can_spawn: [[a]]", std::string(kNoVariant) + " at line 1 column 12"},
      {"token_cap: -1", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
      {"token_cap: 2.5", "invalid type: floating point `2.5`, expected u64 at line 1 column 12"},
      {"token_cap: lots", "invalid type: string \"lots\", expected u64 at line 1 column 12"},
      {"preferred_executors: inline",
       "invalid type: string \"inline\", expected a sequence at line 1 column 22"},
      {"preferred_executors: ~", "invalid type: null, expected a sequence at line 1 column 22"},
      {"model: [a]", "invalid type: sequence, expected a string at line 1 column 8"},
      {"model: a\nmodel: b", "duplicate field `model` at line 2 column 1"},
      {"- can_spawn", "invalid type: sequence, expected a mapping at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto policy = FlavorPolicy::from_yaml(c.text);
    ASSERT_FALSE(policy.has_value()) << c.text;
    EXPECT_EQ(policy.error().to_string(), c.error) << c.text;
  }
}

TEST(FlavorPolicyTest, SpawnGuardrail) {
  const std::string no_spawn =
      "the `lead` flavor is not allowed to spawn sub-agents (can_spawn: none); do this work "
      "inline instead.";
  const std::string builder_or_reviewer = "the `lead` flavor may only spawn [builder, reviewer]; ";
  // An empty refusal means the child is allowed. The word `no` lets even an unflavored child
  // through, while a list refuses that child and one whose name differs only in letter case.
  const struct {
    const char* name;
    CanSpawn can_spawn;
    std::optional<std::string> child;
    std::optional<std::string> refusal;
  } cases[] = {
      {"default_none", CanSpawn{}, "builder", no_spawn},
      {"none_in_capitals", CanSpawn{"NONE"}, "builder", no_spawn},
      {"none_mixed_case", CanSpawn{"nOnE"}, std::nullopt, no_spawn},
      {"any", CanSpawn{"any"}, "builder", std::nullopt},
      {"the_word_no_allows", CanSpawn{"no"}, std::nullopt, std::nullopt},
      {"empty_list", CanSpawn{Names{}}, "builder", no_spawn},
      {"listed_child", CanSpawn{Names{"builder", "reviewer"}}, "builder", std::nullopt},
      {"unlisted_child", CanSpawn{Names{"builder", "reviewer"}}, "planner",
       builder_or_reviewer + "planner is not allowed \xE2\x80\x94 pick one of those flavors."},
      {"case_sensitive_names", CanSpawn{Names{"builder", "reviewer"}}, "Builder",
       builder_or_reviewer + "Builder is not allowed \xE2\x80\x94 pick one of those flavors."},
      {"unflavored_child", CanSpawn{Names{"builder", "reviewer"}}, std::nullopt,
       builder_or_reviewer +
           "an unflavored sub-agent is not allowed \xE2\x80\x94 pick one of those flavors."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spawn_refusal("lead", c.can_spawn, c.child), c.refusal) << c.name;
  }
}

TEST(FlavorPolicyTest, ReadPoliciesDriveTheGuardrail) {
  // An empty sidecar refuses, because the default rule is `none`: a flavor has to opt in to
  // spawning.
  EXPECT_TRUE(spawn_refusal("f", read_policy("").can_spawn, "x").has_value());
  EXPECT_TRUE(spawn_refusal("f", read_policy("can_spawn: NONE").can_spawn, "x").has_value());
  EXPECT_FALSE(spawn_refusal("f", read_policy("can_spawn: any").can_spawn, "x").has_value());
  EXPECT_FALSE(spawn_refusal("f", read_policy("can_spawn: [x]").can_spawn, "x").has_value());
}

}  // namespace
}  // namespace tavolen::core::flavors
