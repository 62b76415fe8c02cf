/*
 * Checks the routing rules, the age wording and the JSON form against a fixed clock, so no result
 * depends on when the tests run. Conversations are built by moving their last activity back from
 * that clock, and each expected decision is spelled out in full.
 */
#include "core/chat/route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::core::chat {
namespace {

using protocol::ThreadId;

constexpr std::int64_t kNow = 1'765'000'000'000;
// Two of these lie far beyond the idle threshold, so only a running turn can keep such a
// conversation going.
constexpr std::int64_t kDayMs = 86'400'000;
const threads::LiveSegment kLive{ThreadId("th_live"), kNow};

// A negative argument puts the last activity after kNow, which is how the case of a future
// timestamp gets its expected gap of 0.
threads::LiveSegment idle_for(std::int64_t ms) { return {ThreadId("th_live"), kNow - ms}; }

TEST(RouteTurn, DecidesByTheRulesInOrder) {
  struct Case {
    std::string name;
    std::optional<threads::LiveSegment> live;
    bool fresh;
    bool running;
    RoutingDecision expected;
  };
  const ThreadId live("th_live");
  // Some cases set two conditions at once, to pin which rule wins: fresh over running, and no live
  // conversation over running.
  const std::vector<Case> cases = {
      {"fresh start with nothing live",
       std::nullopt,
       true,
       false,
       {RouteKind::kNew, std::nullopt, {"explicit fresh start"}, std::nullopt}},
      {"fresh start beats a running turn",
       kLive,
       true,
       true,
       {RouteKind::kNew, std::nullopt, {"explicit fresh start"}, std::nullopt}},
      {"no live conversation",
       std::nullopt,
       false,
       true,
       {RouteKind::kNew, std::nullopt, {"no live conversation"}, std::nullopt}},
      {"just active",
       idle_for(5'000),
       false,
       false,
       {RouteKind::kContinue,
        5'000,
        {"continuing the current conversation (last activity moments ago)"},
        live}},
      {"activity in the future",
       idle_for(-60'000),
       false,
       false,
       {RouteKind::kContinue,
        0,
        {"continuing the current conversation (last activity moments ago)"},
        live}},
      {"idle exactly at the threshold",
       idle_for(900'000),
       false,
       false,
       {RouteKind::kContinue,
        900'000,
        {"continuing the current conversation (last activity 15m ago)"},
        live}},
      {"idle one ms past the threshold",
       idle_for(900'001),
       false,
       false,
       {RouteKind::kNew,
        900'001,
        {"the conversation went quiet 15m ago \u2014 starting clean"},
        std::nullopt}},
      {"quiet for two days",
       idle_for(2 * kDayMs),
       false,
       false,
       {RouteKind::kNew,
        2 * kDayMs,
        {"the conversation went quiet 2d ago \u2014 starting clean"},
        std::nullopt}},
      {"a running turn keeps a quiet conversation",
       idle_for(2 * kDayMs),
       false,
       true,
       {RouteKind::kContinue,
        2 * kDayMs,
        {"a turn is still running in the current conversation"},
        live}},
  };
  for (const Case& c : cases) {
    const RoutingDecision decision = route_turn(c.live, kNow, c.fresh, c.running);
    // Compared by name so that a failure prints "new" or "continue"; the case name tells which row
    // failed.
    EXPECT_EQ(route_kind_name(decision.kind), route_kind_name(c.expected.kind)) << c.name;
    EXPECT_EQ(decision.gap_ms, c.expected.gap_ms) << c.name;
    EXPECT_EQ(decision.evidence, c.expected.evidence) << c.name;
    EXPECT_EQ(decision.thread_id, c.expected.thread_id) << c.name;
  }
}

TEST(RouteTurn, AGapBeyondTheIntegerRangeDoesNotWrap) {
  // Subtracting the smallest 64-bit value from the positive kNow overflows. A wrapped result would
  // be negative, be clamped to 0 and wrongly continue the conversation.
  const threads::LiveSegment ancient{ThreadId("th_live"), std::numeric_limits<std::int64_t>::min()};
  const RoutingDecision decision = route_turn(ancient, kNow, false, false);
  EXPECT_EQ(decision.kind, RouteKind::kNew);
  EXPECT_EQ(decision.gap_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(DescribeGap, NamesTheCoarseAge) {
  // The pairs sit on both sides of each change of unit, such as 59'999 and 60'000, and show that
  // ages round down: 86'399'999 ms is still "23h".
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "moments"},      {59'999, "moments"}, {60'000, "1m"},
      {840'000, "14m"},    {3'599'999, "59m"},  {3'600'000, "1h"},
      {86'399'999, "23h"}, {86'400'000, "1d"},  {172'800'000, "2d"}};
  for (const auto& [gap, text] : cases) EXPECT_EQ(describe_gap(gap), text) << gap;
}

TEST(RoutingJson, NamesKindGapAndEvidence) {
  // The gap of 90'000 ms is one and a half minutes, worded as "1m" while gapMs keeps the exact
  // figure. The library's default object sorts its keys, so "evidence" comes first although "kind"
  // was put in first.
  EXPECT_EQ(to_json(route_turn(idle_for(90'000), kNow, false, false)).dump(),
            R"json({"evidence":["continuing the current conversation (last activity 1m ago)"],)json"
            R"json("gapMs":90000,"kind":"continue"})json");
  // Without a live conversation there is no gap, and the key is left out rather than written as
  // null.
  EXPECT_EQ(to_json(route_turn(std::nullopt, kNow, false, false)).dump(),
            R"({"evidence":["no live conversation"],"kind":"new"})");
}

}  // namespace
}  // namespace tavolen::core::chat
