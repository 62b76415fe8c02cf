/*
 * Reads strings out of a tool call's JSON arguments without throwing on a wrong shape.
 * required_string_arg does the type checks and optional_string_arg turns its error into nothing,
 * so both accept the same values.
 */
#include "core/tools/tool_args.h"

#include "core/model_client/event_json.h"

namespace tavolen::core::tools {

// An empty string counts as present; a caller that needs text in it must check that itself.
std::expected<std::string, base::Error> required_string_arg(const nlohmann::json& args,
                                                            std::string_view key) {
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end() && found->is_string()) return found->get<std::string>();
  }
  return std::unexpected(
      base::Error::invalid_params("missing string arg `" + std::string(key) + "`"));
}

std::optional<std::string> unreadable_input_text(const nlohmann::json& args) {
  // The marker must be the one member, so a call that carries the same key beside others is not
  // taken for an unreadable one.
  if (!args.is_object() || args.size() != 1) return std::nullopt;
  const auto found = args.find(model_client::kUnreadableToolInput);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  const std::string& reason = found->get_ref<const std::string&>();
  // A high surrogate without its low half ends as "unexpected end of hex
  // escape"; the other encoding faults name themselves.
  const bool encoding = reason.find("surrogate") != std::string::npos ||
                        reason.find("UTF-8") != std::string::npos ||
                        reason.find("end of hex escape") != std::string::npos;
  return std::string("the tool input is not valid ") + (encoding ? "UTF-8" : "JSON") + " (" +
         reason + ")";
}

std::optional<std::string> optional_string_arg(const nlohmann::json& args, std::string_view key) {
  auto value = required_string_arg(args, key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace tavolen::core::tools
