#pragma once

#include <string_view>

namespace tavolen::core::turns {

// Whether `text` has the form of a thread id: "th_" and 32 lowercase
// hexadecimal digits. Ids from clients are checked before they name a file,
// a row or an actor.
bool is_thread_id_form(std::string_view text);

}  // namespace tavolen::core::turns
