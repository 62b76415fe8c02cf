/*
 * Keeps the per-thread turn counts and hands out waiting lists; a thread with no entry counts as
 * having no turn or no list.
 */
#include "core/turn_machinery/thread_notices.h"

#include <utility>

namespace tavolen::core::turn_machinery {

bool ThreadNotices::in_flight(const protocol::ThreadId& thread_id) const {
  const auto found = turns_in_flight.find(thread_id);
  return found != turns_in_flight.end() && found->second > 0;
}

void ThreadNotices::turn_started(const protocol::ThreadId& thread_id) {
  // A missing entry starts at zero, so the first turn makes it 1.
  ++turns_in_flight[thread_id];
}

void ThreadNotices::turn_ended(const protocol::ThreadId& thread_id) {
  const auto found = turns_in_flight.find(thread_id);
  // An end without a start is ignored, which keeps the unsigned count from wrapping below zero.
  if (found == turns_in_flight.end()) return;
  if (--found->second == 0) turns_in_flight.erase(found);
}

std::vector<std::string> ThreadNotices::take(Lists& lists, const protocol::ThreadId& thread_id) {
  const auto found = lists.find(thread_id);
  if (found == lists.end()) return {};
  // Moved out first, because the erase destroys the stored vector.
  auto list = std::move(found->second);
  lists.erase(found);
  return list;
}

}  // namespace tavolen::core::turn_machinery
