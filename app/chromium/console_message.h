#pragma once

// The text of a page's console message, as a line of the diagnostics: the
// arguments of the console call ("Runtime.consoleAPICalled"), each as the
// page would print it, joined by spaces.

#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::app::chromium {

// Strings as they are, other primitives in their script form ("42",
// "true", "null", "undefined", "NaN", "1n"), objects by Chromium's
// description of them ("Array(2)", an error's stack). Empty when the event
// has no arguments.
std::string console_message_text(const nlohmann::json& params);

}  // namespace tavolen::app::chromium
