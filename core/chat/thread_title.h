#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model_client/model_types.h"
#include "core/threads/thread_store.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::chat {

inline constexpr std::string_view kThreadTitleSystem =
    "Write a SHORT title for this conversation: 3 to 6 words, Title Case, no surrounding quotes, "
    "no trailing punctuation. Output ONLY the title.";
inline constexpr std::string_view kThreadTitledMethod = "thread/titled";
// How much of the user's message the model reads, and how long a title may be.
inline constexpr std::size_t kTitleInputChars = 600;
inline constexpr std::size_t kTitleChars = 80;

// The model's words for the user's first message.
std::string thread_title_request_text(std::string_view user_text);

// The title in a model's answer: its first line without surrounding white
// space and double quotes, cut to kTitleChars; none when nothing is left.
std::optional<std::string> clean_thread_title(std::string_view answer);

// Asks the model for a title of the thread from the user's message, stores
// it in the session index and announces it with "thread/titled". Nothing
// that fails here reaches the user: the thread just stays untitled.
runtime::Awaitable<void> generate_thread_title(
    std::shared_ptr<turn_machinery::TurnMachinery> machinery, protocol::ThreadId thread_id,
    std::string user_text, model_client::ModelOptions options);

// At the start of a user turn while automatic titling is on: when the
// thread has no title in `threads` (blank, or unreadable, counts as none;
// without a thread store every thread counts as untitled), starts
// generate_thread_title as a task of its own; the turn does not wait for it.
void start_thread_title(const runtime::Executor& executor,
                        const std::shared_ptr<turn_machinery::TurnMachinery>& machinery,
                        const std::shared_ptr<threads::ThreadStore>& threads,
                        const protocol::ThreadId& thread_id, const std::string& user_text);

}  // namespace tavolen::core::chat
