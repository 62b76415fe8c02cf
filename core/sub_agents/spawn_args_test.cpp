/*
 * Checks the pure steps around a spawn: reading its JSON arguments, making an id, deriving a task
 * card, gating by the parent's flavor, then computing and wording how an agent ended. Inputs are
 * plain values and cancellation tokens, so no actor, registry or mailbox runs. The broader tests
 * walk a table of rows in one loop, and a mismatch prints the row it came from. Refusals, errors
 * and reports are compared as whole strings, so a change of wording must be made here as well.
 */
#include "core/sub_agents/spawn_args.h"

#include <gtest/gtest.h>

#include "core/sub_agents/sub_agent_outcome.h"
#include "protocol/id_literals.h"

namespace tavolen::core::sub_agents {
namespace {

using namespace protocol::id_literals;

using nlohmann::json;
using protocol::AgentStatus;
using protocol::AgentVisibility;

// Every row carries a usable `task`, since that is the one member whose absence fails the read;
// another member in an unusable form falls back to its default without an error.
TEST(SpawnArgs, ReadsEachMemberOrItsDefault) {
  struct Case {
    const char* name;
    json args;
    // A callable for each row, because rows look at different fields of the request.
    std::function<void(const SpawnRequest&)> check;
  };
  const Case cases[] = {
      {"blank label",
       {{"task", "t"}, {"label", "   "}},
       [](const SpawnRequest& a) { EXPECT_EQ(a.label, "agent"); }},
      {"label and task kept untrimmed",
       {{"task", " do it "}, {"label", " Q3 "}},
       [](const SpawnRequest& a) {
         // Blankness is judged on the text, but the text itself passes through as given; only
         // `flavor` below is trimmed.
         EXPECT_EQ(a.task, " do it ");
         EXPECT_EQ(a.label, " Q3 ");
       }},
      {"visible in any case",
       {{"task", "t"}, {"visibility", "VISIBLE"}},
       [](const SpawnRequest& a) { EXPECT_EQ(a.visibility, AgentVisibility::kVisible); }},
      {"public is hidden",
       {{"task", "t"}, {"visibility", "public"}},
       [](const SpawnRequest& a) { EXPECT_EQ(a.visibility, AgentVisibility::kHidden); }},
      {"known model and level",
       {{"task", "t"}, {"model", "claude-haiku-4-5-20251001"}, {"think", "xhigh"}},
       [](const SpawnRequest& a) {
         // Model and level must match exactly: "High" in the next row reads as absent, while
         // visibility and scope accept any case.
         EXPECT_EQ(a.model, "claude-haiku-4-5-20251001");
         EXPECT_EQ(a.think, "xhigh");
       }},
      {"wrong case model and level",
       {{"task", "t"}, {"model", "GPT-5.5"}, {"think", "High"}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.model || a.think); }},
      {"token caps",
       {{"task", "t"}, {"token_cap", 100}},
       [](const SpawnRequest& a) { EXPECT_EQ(a.token_cap, 100U); }},
      {"zero cap",
       {{"task", "t"}, {"token_cap", 0}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.token_cap); }},
      {"negative cap",
       {{"task", "t"}, {"token_cap", -5}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.token_cap); }},
      {"fractional cap",
       {{"task", "t"}, {"token_cap", 2.5}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.token_cap); }},
      {"string cap",
       {{"task", "t"}, {"token_cap", "100"}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.token_cap); }},
      {"scope",
       {{"task", "t"}, {"scope", "Active_Root_Only"}},
       [](const SpawnRequest& a) { EXPECT_TRUE(a.active_root_only); }},
      {"flavor trimmed",
       {{"task", "t"}, {"flavor", "  builder "}},
       [](const SpawnRequest& a) { EXPECT_EQ(a.flavor, "builder"); }},
      {"blank flavor",
       {{"task", "t"}, {"flavor", "  "}},
       [](const SpawnRequest& a) { EXPECT_FALSE(a.flavor); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_spawn_args(c.args);
    // Stops the whole test on failure, since dereferencing an `expected` that holds an error is
    // undefined.
    ASSERT_TRUE(read);
    c.check(*read);
  }
  // Blank, of another type, missing, and arguments that are no object at all: the four give one
  // and the same error.
  for (const json& bad : {json{{"task", "   "}}, json{{"task", 5}}, json::object(), json("t")}) {
    const auto read = read_spawn_args(bad);
    ASSERT_FALSE(read) << bad.dump();
    EXPECT_EQ(read.error().own_text(), "spawn_agent: missing required string `task`");
  }
}

TEST(SpawnArgs, ShortIds) {
  // The value differs on each call, so only its form can be checked: eight lowercase digits.
  // `spawn_agent` appends it to the label's slug to tell children with equal labels apart.
  const std::string id = short_id();
  EXPECT_EQ(id.size(), 8U);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(SpawnArgs, DerivesATaskCardOnlyFromATitle) {
  EXPECT_FALSE(task_card_from_spawn_args(json{{"task", "t"}}));
  EXPECT_FALSE(task_card_from_spawn_args(json{{"task_title", "  "}}));
  // Of the four goals, " one " is trimmed, the empty string and the number 3 are dropped, and
  // order is kept. A blank artifact is left out without costing the card.
  const auto card = task_card_from_spawn_args(json{
      {"task_title", " Ship it "}, {"goals", {" one ", "", 3, "two"}}, {"review_artifact", " "}});
  // `FAIL` returns from the test, so the dereferences below run only with a card.
  if (!card) FAIL() << "a titled spawn gave no task card";
  EXPECT_EQ(card->task_title, "Ship it");
  EXPECT_EQ(card->goals, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(card->review_artifact);
}

flavors::Flavor parent_with(flavors::CanSpawn can_spawn) {
  flavors::Flavor flavor;
  flavor.name = "lead";
  flavor.policy.can_spawn = std::move(can_spawn);
  return flavor;
}

TEST(SpawnArgs, TheParentFlavorGatesItsChildren) {
  using List = std::vector<std::string>;
  // Shared by the word "None" and the empty list: an empty list forbids every child rather than
  // lifting the limit.
  const std::string none =
      "the `lead` flavor is not allowed to spawn sub-agents (can_spawn: none); do this work inline "
      "instead.";
  struct Case {
    std::optional<flavors::Flavor> parent;
    std::optional<std::string> child;
    // No value means the spawn is allowed.
    std::optional<std::string> refusal;
  };
  // With a list, the child's flavor must match a name exactly, so `Builder` fails against
  // `builder`, and a child without a flavor is refused too, though "any" lets it through.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {parent_with({std::string("None")}), "writer", none},
      {parent_with({List{}}), std::nullopt, none},
      {parent_with({std::string("any")}), std::nullopt, std::nullopt},
      {parent_with({List{"writer", "builder"}}), "builder", std::nullopt},
      {parent_with({List{"writer", "builder"}}), "Builder",
       "the `lead` flavor may only spawn [writer, builder]; `Builder` is not allowed \u2014 pick "
       "one "
       "of those flavors."},
      {parent_with({List{"writer"}}), std::nullopt,
       "the `lead` flavor may only spawn [writer]; an unflavored sub-agent is not allowed \u2014 "
       "pick one of those flavors."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flavor_spawn_allowed(c.parent, c.child), c.refusal) << c.child.value_or("(none)");
  }
}

TEST(SubAgentOutcome, FollowsTheAgentTokenThenTheLastTurn) {
  runtime::CancellationToken live;
  runtime::CancellationToken stopped;
  stopped.cancel();
  using Turn = turn_runner::TurnOutcome;
  struct Case {
    const char* name;
    // A reference, so both tokens are declared before the table and outlive it.
    const runtime::CancellationToken& token;
    std::expected<Turn, Error> last;
    SubAgentOutcome outcome;
  };
  // In a turn, the third value marks it canceled and the fourth truncated. A stopped agent token
  // outranks a clean last turn and discards its text, whereas a turn canceled under a live token
  // keeps "part".
  const Case cases[] = {
      {"done",
       live,
       Turn{"text", std::nullopt, false, true},
       {"text", std::nullopt, true, AgentStatus::kCompleted}},
      {"agent stopped",
       stopped,
       Turn{"text", std::nullopt, false, false},
       {"", std::nullopt, false, AgentStatus::kCanceled}},
      {"turn canceled",
       live,
       Turn{"part", std::nullopt, true, false},
       {"part", std::nullopt, false, AgentStatus::kCanceled}},
      {"turn failed",
       live,
       Turn{"part", "boom", false, false},
       {"part", "boom", false, AgentStatus::kFailed}},
      {"no turn",
       live,
       std::unexpected(Error::internal("gone")),
       {"", Error::internal("gone").to_string(), false, AgentStatus::kFailed}},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_outcome(c.token, c.last), c.outcome) << c.name;
}

TEST(SubAgentOutcome, WritesItsEntryAndItsReport) {
  const SubAgentOutcome failed{"", "boom", false, AgentStatus::kFailed};
  EXPECT_EQ(failed.to_status_json("agent:a"_agent),
            (json{{"agent_id", "agent:a"}, {"detail", "boom"}, {"status", "failed"}}));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // An absent detail and a false `truncated` are left out of the entry.
  EXPECT_EQ(
      (SubAgentOutcome{"x", std::nullopt, true, AgentStatus::kCompleted}.to_status_json("a"_agent)),
      (json{{"agent_id", "a"}, {"status", "done"}, {"truncated", true}}));
  EXPECT_EQ(completion_report("[researcher] Research",
                              {"found it", std::nullopt, false, AgentStatus::kCompleted}),
            "A background agent you launched earlier \u2014 \"[researcher] Research\" \u2014 "
            "finished.\n--- its result ---\nfound it\n---");
  // With no text to show, the report's body falls back to the detail, here "boom", and with
  // neither to "(no output)" as below.
  EXPECT_EQ(completion_report("a", failed),
            "A background agent you launched earlier \u2014 \"a\" \u2014 ran into a problem.\n"
            "--- its result ---\nboom\n---");
  EXPECT_EQ(completion_report("a", {"", std::nullopt, false, AgentStatus::kCanceled}),
            "A background agent you launched earlier \u2014 \"a\" \u2014 was canceled.\n"
            "--- its result ---\n(no output)\n---");
  EXPECT_EQ(completion_kind({"", std::nullopt, false, AgentStatus::kCompleted}), 1U);
  EXPECT_EQ(completion_kind(failed), 2U);
}

}  // namespace
}  // namespace tavolen::core::sub_agents
