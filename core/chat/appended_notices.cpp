#include "core/chat/appended_notices.h"

#include <mutex>
#include <utility>
#include <vector>

#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/turn_machinery.h"

namespace tavolen::core::chat {

void note_appended_notice(const turn_machinery::TurnMachinery& machinery,
                          const protocol::ThreadId& thread_id, const std::string& text) {
  auto& notices = machinery.thread_notices();
  std::lock_guard lock(notices.mutex);
  if (notices.in_flight(thread_id)) {
    notices.appended_notices[thread_id].push_back(text);
    return;
  }
  // No turn will settle the thread's notices: the ones still queued are
  // recorded first, in order, then this one.
  const auto queued = turn_machinery::ThreadNotices::take(notices.appended_notices, thread_id);
  for (const auto& earlier : queued) {
    turn_machinery::record_assistant_notice(machinery, thread_id, earlier, "assistant_turn");
  }
  turn_machinery::record_assistant_notice(machinery, thread_id, text, "assistant_turn");
}

}  // namespace tavolen::core::chat
