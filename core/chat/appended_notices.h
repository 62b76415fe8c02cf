#pragma once

#include <string>

#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {
class TurnMachinery;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::chat {

// After "thread/append_notice" put a notice in a thread's transcript: while
// a turn of the thread is in flight the notice waits for that turn to end
// before it is recorded elsewhere (the chat-root actor settles it);
// otherwise the thread's queued notices and then this one are recorded at
// once in episodic memory and the activity stream ("stream/entry" goes
// out). The notices' one lock is held throughout.
void note_appended_notice(const turn_machinery::TurnMachinery& machinery,
                          const protocol::ThreadId& thread_id, const std::string& text);

}  // namespace tavolen::core::chat
