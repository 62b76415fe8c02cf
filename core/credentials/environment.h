#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::credentials {

// Reads one environment variable: its raw bytes, or nothing when unset.
// Code that depends on the environment takes one of these, so tests can hand
// in a fixed table instead of changing the process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The lookup of the running process (getenv).
EnvLookup process_environment();

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space (the White_Space property) at either
// end. Expects valid UTF-8.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace tavolen::core::credentials
