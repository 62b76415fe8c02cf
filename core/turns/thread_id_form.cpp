/*
 * Checks the length first, 3 + 32 = 35 bytes, then the prefix, then the remaining characters;
 * uppercase A to F is refused.
 */
#include "core/turns/thread_id_form.h"

#include <algorithm>

namespace tavolen::core::turns {

bool is_thread_id_form(std::string_view text) {
  constexpr std::string_view kPrefix = "th_";
  if (text.size() != kPrefix.size() + 32 || !text.starts_with(kPrefix)) return false;
  return std::ranges::all_of(text.substr(kPrefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

}  // namespace tavolen::core::turns
