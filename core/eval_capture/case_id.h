#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/ids.h"

namespace tavolen::core::eval_capture {

// The slug of a user message: ASCII letters lower-cased, digits kept, every
// other character one "_", runs of "_" made one, "_" trimmed at both ends,
// at most 40 characters; "captured_turn" when nothing is left.
std::string case_slug(std::string_view user_message);

// The first 8 ASCII letters or digits of a thread id, in order.
std::string short_thread_id(const protocol::ThreadId& thread_id);

// slug + "_" + short thread id + "_" + response index.
std::string case_id(std::string_view user_message, const protocol::ThreadId& thread_id,
                    std::uint64_t response_index);

// `text` with a backslash before each regular-expression metacharacter
// (\ . + * ? ( ) | [ ] { } ^ $); not anchored.
std::string escape_regex(std::string_view text);

}  // namespace tavolen::core::eval_capture
