#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "jsonrpc/json_error.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::jsonrpc {

// Reads as read_json does, but the members of the document's own object
// named in `skipped_members` are only checked, not built: each one's value
// fails the read alike for every fault and nesting depth it has, and reads
// as null. A skipped member given twice is recorded as any other repeat;
// members repeated inside its value are not recorded.
std::expected<ParsedJson, JsonError> read_json_skipping(
    std::string_view text, std::span<const std::string_view> skipped_members,
    JsonReadOptions options = {});

// Checks that the text is what read_json accepts, failing with the error it
// would give, without building anything. True when read_json would have
// replaced an unholdable value with null.
std::expected<bool, JsonError> check_json(std::string_view text, JsonReadOptions options = {});

}  // namespace tavolen::jsonrpc
