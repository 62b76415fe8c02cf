/*
 * Decides whether a user's message continues the live conversation or opens a new one, and words
 * the reason. route_turn applies its rules in a fixed order, using a clamped time gap and a coarse
 * age, and to_json shapes the result for the client. Nothing here keeps state.
 */
#include "core/chat/route.h"

#include <limits>

namespace tavolen::core::chat {
namespace {

RoutingDecision decided(RouteKind kind, std::optional<std::int64_t> gap_ms, std::string evidence,
                        std::optional<protocol::ThreadId> thread_id = std::nullopt) {
  return RoutingDecision{kind, gap_ms, {std::move(evidence)}, std::move(thread_id)};
}

// now - then, never negative; a difference beyond the 64-bit range stays at
// its largest value instead of wrapping.
std::int64_t gap_between(std::int64_t now_ms, std::int64_t then_ms) {
  std::int64_t gap = 0;
  // The builtin reports overflow instead of wrapping. Comparing the operands then tells its
  // direction: a `then` at the 64-bit minimum and a positive `now` give the maximum.
  if (__builtin_sub_overflow(now_ms, then_ms, &gap)) {
    return now_ms > then_ms ? std::numeric_limits<std::int64_t>::max() : 0;
  }
  return gap < 0 ? 0 : gap;
}

}  // namespace

std::string_view route_kind_name(RouteKind kind) {
  return kind == RouteKind::kContinue ? "continue" : "new";
}

std::string describe_gap(std::uint64_t gap_ms) {
  // Division drops the remainder: 3'599'999 ms is "59m", not "1h".
  if (gap_ms < 60'000) return "moments";
  if (gap_ms < 3'600'000) return std::to_string(gap_ms / 60'000) + "m";
  if (gap_ms < 86'400'000) return std::to_string(gap_ms / 3'600'000) + "h";
  return std::to_string(gap_ms / 86'400'000) + "d";
}

RoutingDecision route_turn(const std::optional<threads::LiveSegment>& live, std::int64_t now_ms,
                           bool fresh, bool running) {
  // Tested first, so a fresh start wins even over a running turn.
  if (fresh) return decided(RouteKind::kNew, std::nullopt, "explicit fresh start");
  if (!live) return decided(RouteKind::kNew, std::nullopt, "no live conversation");
  const std::int64_t gap = gap_between(now_ms, live->updated_at);
  if (running) {
    return decided(RouteKind::kContinue, gap, "a turn is still running in the current conversation",
                   live->thread_id);
  }
  const std::string age = describe_gap(static_cast<std::uint64_t>(gap));
  // Strictly greater: 900'000 ms still continues, 900'001 does not.
  if (gap > kIdleThresholdMs) {
    return decided(RouteKind::kNew, gap,
                   "the conversation went quiet " + age + " ago \u2014 starting clean");
  }
  return decided(RouteKind::kContinue, gap,
                 "continuing the current conversation (last activity " + age + " ago)",
                 live->thread_id);
}

nlohmann::json to_json(const RoutingDecision& decision) {
  nlohmann::json out = {{"kind", route_kind_name(decision.kind)}, {"evidence", decision.evidence}};
  // Absent when no gap was measured, which differs from a gap of 0.
  if (decision.gap_ms) out["gapMs"] = *decision.gap_ms;
  return out;
}

}  // namespace tavolen::core::chat
