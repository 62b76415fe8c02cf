#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavolen::jsonrpc {

// Compact JSON: no white space between tokens, object members in ascending
// byte order of their names (the order nlohmann::json keeps), strings with
// only the quote, the backslash and control characters escaped (invalid UTF-8
// is replaced by U+FFFD so the output always reads back), integers in
// decimal, floats in their shortest round-trip form with ".0" added when
// they show no fraction, and non-finite floats as null.
void write_json(const nlohmann::json& value, std::string& out);
std::string write_json(const nlohmann::json& value);

// The quoted, escaped form of a string, as write_json writes it.
void write_json_string(std::string_view text, std::string& out);

// The shortest decimal text that reads back as the same double, with ".0"
// when it would otherwise read as an integer; "null" when not finite.
std::string format_double(double value);

}  // namespace tavolen::jsonrpc
