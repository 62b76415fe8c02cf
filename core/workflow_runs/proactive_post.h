#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/workflow_runs/workflow_run_deps.h"
#include "runtime/executor.h"

namespace tavolen::core::workflow_runs {

// Whether proactive posts are on: set true at the first boot; a stored
// value of any kind is kept.
inline constexpr const char* kProactivePostsKey = "one_chat.proactive_posts";

// The title of the thread a proactive post opens when it continues no
// conversation.
inline constexpr const char* kProactiveThreadTitle = "Tavolen update";

// Posts `text` (trimmed) unasked into the user's conversation, when the
// setting "one_chat.proactive_posts" holds true and the run's noise gate
// admits it at this moment and local hour: into the live conversation unless it is
// idle or has a turn running, else into a new "Tavolen update" thread, which
// then becomes the live one. The notice is appended to the transcript as an
// assistant message and filed in episodic memory and the activity stream as
// "proactive". A post that is switched off, empty or held back by the gate
// is a success; `source` names the poster in the log. Fails without a thread
// store, or when the thread cannot be created or appended to.
runtime::Awaitable<std::expected<void, Error>> post_to_user_at(WorkflowRunDeps deps,
                                                               std::string source,
                                                               std::string text);

}  // namespace tavolen::core::workflow_runs
