#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::app::terminals {

// The most key tokens one call may send.
inline constexpr std::size_t kMaxKeyTokens = 256;

// The bytes a terminal receives for a text of key chords separated by white
// space ("Down Down Enter", "ctrl+c", "Alt+f", "Shift+Tab", "é"), or an
// invalid-params error whose text names the first chord that cannot be
// sent. Pure.
std::expected<std::string, base::Error> encode_keys(std::string_view keys);

}  // namespace tavolen::app::terminals
