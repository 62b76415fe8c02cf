#pragma once

#include <cstdint>

#include "protocol/ids.h"

namespace tavolen::core::threads {

// The thread that currently carries the one continuous chat conversation,
// and when it was last active: what turn routing decides from.
struct LiveSegment {
  protocol::ThreadId thread_id;
  std::int64_t updated_at = 0;  // ms since the Unix epoch

  friend bool operator==(const LiveSegment&, const LiveSegment&) = default;
};

// The app-state key naming the live conversation's thread (plain text).
inline constexpr const char* kLiveSegmentKey = "one_chat_live_segment";

}  // namespace tavolen::core::threads
