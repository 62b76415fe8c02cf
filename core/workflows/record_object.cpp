/*
 * Parses a record's text, checks the type of its root and then looks for repeated keys, handing
 * back the whole parse result so that callers can go on asking it about duplicates deeper down.
 */
#include "core/workflows/record_object.h"

#include "base/try.h"
#include "jsonrpc/read_errors.h"

namespace tavolen::core::workflows {

std::expected<jsonrpc::ParsedJson, jsonrpc::JsonError> read_record_object(
    std::string_view text, std::string_view record_name, std::span<const std::string_view> keys) {
  jsonrpc::ParsedJson parsed = TRY(jsonrpc::read_json(text));
  if (!parsed.value.is_object()) {
    return std::unexpected(jsonrpc::JsonError{
        jsonrpc::invalid_type_error(parsed.value, jsonrpc::struct_expectation(record_name))});
  }
  for (const std::string_view key : keys) {
    // The empty pointer is the root; a repeated key outside `keys` is not refused here.
    if (parsed.has_duplicate(nlohmann::json::json_pointer(), key)) {
      return std::unexpected(jsonrpc::JsonError{"duplicate field `" + std::string(key) + "`"});
    }
  }
  return parsed;
}

}  // namespace tavolen::core::workflows
