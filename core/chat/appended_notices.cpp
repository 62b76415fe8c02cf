#include "core/chat/appended_notices.h"

#include <mutex>
#include <utility>
#include <vector>

#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/tavolen_service.h"

namespace tavolen::core::chat {

void note_appended_notice(const turn_machinery::TavolenService& service,
                          const std::string& thread_id, const std::string& text) {
  auto& notices = service.appended_notices();
  std::lock_guard notice_lock(notices.mutex);
  bool in_flight = false;
  {
    auto& inflight = service.inflight_threads();
    std::lock_guard inflight_lock(inflight.mutex);
    const auto found = inflight.entries.find(thread_id);
    in_flight = found != inflight.entries.end() && found->second > 0;
  }
  if (in_flight) {
    notices.entries[thread_id].push_back(text);
    return;
  }
  // No turn will settle the thread's notices: the ones still queued are
  // recorded first, in order, then this one.
  std::vector<std::string> queued;
  if (const auto found = notices.entries.find(thread_id); found != notices.entries.end()) {
    queued = std::move(found->second);
    notices.entries.erase(found);
  }
  for (const auto& earlier : queued) {
    turn_machinery::record_assistant_notice(service, thread_id, earlier, "assistant_turn");
  }
  turn_machinery::record_assistant_notice(service, thread_id, text, "assistant_turn");
}

}  // namespace tavolen::core::chat
