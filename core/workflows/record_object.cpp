#include "core/workflows/record_object.h"

#include "protocol/read_errors.h"
#include "runtime/try.h"

namespace tavolen::core::workflows {

std::expected<protocol::ParsedJson, protocol::JsonError> read_record_object(
    std::string_view text, std::string_view record_name, std::span<const std::string_view> keys) {
  protocol::ParsedJson parsed = TRY(protocol::read_json(text));
  if (!parsed.value.is_object()) {
    return std::unexpected(protocol::JsonError{
        protocol::invalid_type_error(parsed.value, protocol::struct_expectation(record_name))});
  }
  for (const std::string_view key : keys) {
    if (parsed.has_duplicate(nlohmann::json::json_pointer(), key)) {
      return std::unexpected(protocol::JsonError{"duplicate field `" + std::string(key) + "`"});
    }
  }
  return parsed;
}

}  // namespace tavolen::core::workflows
