#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace tavolen::jsonrpc {

// The texts of the errors a record reader reports; they reach the peer as
// the message of an invalid-params error, so they are fixed to the byte.

// How a value is named in "found" position: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const nlohmann::json& value);

std::string missing_field_error(std::string_view name);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_type_error(const nlohmann::json& found, std::string_view expected);
std::string invalid_value_error(std::string_view found, std::string_view expected);
std::string invalid_length_error(std::size_t count, std::string_view expected);
std::string unknown_variant_error(std::string_view found,
                                  std::span<const std::string_view> variants);

// "struct Name", and "struct Name with N elements" (" element" for one).
std::string struct_expectation(std::string_view record_name);
std::string struct_length_expectation(std::string_view record_name, std::size_t member_count);
inline constexpr std::string_view kFewerElementsExpected = "fewer elements in array";

}  // namespace tavolen::jsonrpc
