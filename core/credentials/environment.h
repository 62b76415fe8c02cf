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

}  // namespace tavolen::core::credentials
