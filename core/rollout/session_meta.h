#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/ids.h"

namespace tavolen::core::rollout {

// The header line of a transcript, describing its thread. Written with its
// members in declaration order under camelCase keys; an absent optional
// member is left out of the line.
struct SessionMeta {
  protocol::ThreadId thread_id;                  // "threadId"
  std::string source;                            // "source": what started the thread ("app", ...)
  std::int64_t created_at = 0;                   // "createdAt": ms since the Unix epoch
  std::optional<std::string> base_instructions;  // "baseInstructions"
  std::optional<protocol::ThreadId> fork_of;     // "forkOf"

  friend bool operator==(const SessionMeta&, const SessionMeta&) = default;
};

}  // namespace tavolen::core::rollout
