#pragma once

#include <expected>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::vault {

// True when the text can stand as one plain name inside a folder: not empty,
// not "." or "..", and without "/" or a NUL byte. Any other text (blanks,
// capitals, non-ASCII) is fine: "My Notes" is a plain name.
bool is_plain_component(std::string_view text);

// Checks a name that is about to be joined onto a folder (a slug from a
// request, a tool or a stored row), so that it can only ever name an entry of
// that folder. Fails with the invalid-params error
// "{what} is not a single path component: {text}".
std::expected<void, Error> check_plain_component(std::string_view what, std::string_view text);

}  // namespace tavolen::core::vault
