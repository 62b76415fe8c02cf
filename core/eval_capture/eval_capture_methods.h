#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/files/path_guard.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "core/threads/thread_store.h"

namespace tavolen::core::eval_capture {

// What "eval/captureDraft" uses: the transcripts, and the path guard and
// vault root the captured files are classified against.
struct EvalCaptureDeps {
  server::Needed<std::shared_ptr<threads::ThreadStore>, "this server has no thread store">
      threads{};
  files::PathGuard guard{};
};

// Binds "eval/captureDraft" {threadId | thread_id, responseIndex |
// response_index}: a recorded response as a draft regression case. A
// developer facility; it reads and writes nothing else.
void bind_eval_capture_methods(server::MethodTable& methods, EvalCaptureDeps deps);

}  // namespace tavolen::core::eval_capture
