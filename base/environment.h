#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavolen::base {

// Reads one environment variable: its raw bytes, or nothing when unset. Code
// that depends on the environment takes one of these, so tests hand in a
// fixed table instead of changing the process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The lookup of the running process (getenv).
std::optional<std::string> process_env(std::string_view name);

// The variable's value when it is set and is valid UTF-8; a value that is not
// text counts as unset.
std::optional<std::string> text_variable(const EnvLookup& env, std::string_view name);

}  // namespace tavolen::base
