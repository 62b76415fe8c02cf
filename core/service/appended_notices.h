#pragma once

#include <string>

namespace tavolen::core::service {

class TavolenService;

// After "thread/append_notice" put a notice in a thread's transcript: while
// a turn of the thread is in flight the notice waits for that turn to end
// before it is recorded elsewhere (the chat-root actor settles it).
void note_appended_notice(const TavolenService& service, const std::string& thread_id,
                          const std::string& text);

}  // namespace tavolen::core::service
