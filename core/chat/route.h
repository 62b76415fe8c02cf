#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/threads/live_segment.h"
#include "protocol/ids.h"

namespace tavolen::core::chat {

// A live conversation idle for longer than this is not continued, unless a
// turn is still running in it.
inline constexpr std::int64_t kIdleThresholdMs = 900'000;

enum class RouteKind { kNew, kContinue };

// "new" or "continue".
std::string_view route_kind_name(RouteKind kind);

// Where a user's message goes: into the live conversation or a new one.
struct RoutingDecision {
  RouteKind kind = RouteKind::kNew;
  std::optional<std::int64_t> gap_ms;           // since the live conversation's last activity, >= 0
  std::vector<std::string> evidence;            // one line the interface shows beside the answer
  std::optional<protocol::ThreadId> thread_id;  // the live thread, when continued

  friend bool operator==(const RoutingDecision&, const RoutingDecision&) = default;
};

// Decides from the live conversation (if any), the wall clock, whether the
// user asked for a fresh start and whether a turn is still running in the
// live conversation. Pure.
RoutingDecision route_turn(const std::optional<threads::LiveSegment>& live, std::int64_t now_ms,
                           bool fresh, bool running);

// The coarse age in evidence lines: "moments", "14m", "3h", "2d".
std::string describe_gap(std::uint64_t gap_ms);

// {"kind", "gapMs" (left out when absent), "evidence"}: the routing in the
// answer to "turn/send", which names the thread separately.
nlohmann::json to_json(const RoutingDecision& decision);

}  // namespace tavolen::core::chat
