#pragma once

#include <optional>
#include <string>

#include "core/turn_machinery/turn_machinery.h"
#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {

// Files a finished chat exchange in episodic memory and the activity stream:
// the user half, the work-card notices that arrived during the turn, then
// the assistant half, with consecutive turn indexes. Blank halves are left
// out; every failure is logged and leaves the transcript as the only record.
void record_episodic_exchange(const TurnMachinery& machinery, const protocol::ThreadId& thread_id,
                              const std::optional<std::string>& user_text,
                              const std::optional<std::string>& assistant_text,
                              const std::optional<std::string>& space);

// Files one notice ("assistant_turn" or "proactive") posted into a thread.
void record_assistant_notice(const TurnMachinery& machinery, const protocol::ThreadId& thread_id,
                             const std::string& text, const std::string& kind);

// Records the notices that waited for the thread's turn to end, unless
// another turn of the thread is in flight by now.
void settle_pending_notices(const TurnMachinery& machinery, const protocol::ThreadId& thread_id);

// After a sub-agent's work card was appended to a chat thread: held for the
// thread's running turn to settle when one is in flight, else recorded at
// once after the cards already waiting. The notices' one lock is
// held throughout.
void note_work_card(const TurnMachinery& machinery, const protocol::ThreadId& thread_id,
                    const std::string& text);

}  // namespace tavolen::core::turn_machinery
