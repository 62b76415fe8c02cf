#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/memory/memory_store.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "core/stream/stream_store.h"
#include "core/threads/thread_store.h"
#include "core/topics/topic_store.h"
#include "protocol/ids.h"

namespace tavolen::core::threads {

// What else happens once a notice is in a thread's transcript.
using NoticeAppended =
    std::function<void(const protocol::ThreadId& thread, const std::string& text)>;

// What the thread methods use: the thread store, the episodic memory the
// message search reads, the activity stream and the topics whose live
// segments an archive ends.
struct ThreadDeps {
  server::Needed<std::shared_ptr<ThreadStore>, "this server has no thread store"> threads{};
  server::Needed<std::shared_ptr<memory::SqliteMemoryStore>, "no memory store"> memory{};
  server::Needed<std::shared_ptr<stream::StreamStore>, "no stream store"> stream{};
  server::Needed<std::shared_ptr<topics::TopicStore>, "no topic store"> topics{};
  NoticeAppended notice_appended{};
};

// Binds the conversation threads and their transcripts ("thread/list",
// "thread/start", "thread/resume", "thread/messages",
// "thread/append_notice", "thread/rollout", "thread/archive"), the search
// of past messages ("search/messages") and the activity stream
// ("stream/entries"), the last two each in a task of its own.
void bind_thread_methods(server::MethodTable& methods, ThreadDeps deps);

}  // namespace tavolen::core::threads
