#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {

// What waits on the turns in flight of each thread, behind one lock: how
// many turns run in the thread, and the appended notices and sub-agent work
// cards that are recorded only once none does. Recording such a notice
// happens while the lock is held, so a thread's notices keep their order
// and none slips in beside a turn that is starting or ending.
struct ThreadNotices {
  using Lists = std::map<protocol::ThreadId, std::vector<std::string>>;

  std::mutex mutex;
  std::map<protocol::ThreadId, std::uint32_t> turns_in_flight;
  Lists appended_notices;
  Lists work_cards;

  // Whether a turn of the thread is running. The caller holds `mutex`.
  bool in_flight(const protocol::ThreadId& thread_id) const;
  // Counts a turn of the thread in or out. The caller holds `mutex`.
  void turn_started(const protocol::ThreadId& thread_id);
  void turn_ended(const protocol::ThreadId& thread_id);
  // Removes the thread's list and gives it (empty when there was none). The
  // caller holds `mutex`.
  static std::vector<std::string> take(Lists& lists, const protocol::ThreadId& thread_id);
};

}  // namespace tavolen::core::turn_machinery
