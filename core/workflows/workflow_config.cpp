/*
 * Turns the text of "config.json" into a WorkflowConfig. read_record_object parses it against the
 * known keys, read_trigger handles the nested trigger, and read_member fills the other members in
 * place. The first failure ends the read, so a config comes back whole or not at all.
 */
#include "core/workflows/workflow_config.h"

#include "base/try.h"
#include "core/workflows/record_object.h"

namespace tavolen::core::workflows {
namespace {

constexpr std::string_view kConfigKeys[] = {"trigger", "parameters", "browser_mode"};

}  // namespace

std::expected<WorkflowConfig, jsonrpc::JsonError> WorkflowConfig::from_json_text(
    std::string_view text) {
  const jsonrpc::ParsedJson parsed = TRY(read_record_object(text, "WorkflowConfig", kConfigKeys));
  const nlohmann::json& object = parsed.value;
  WorkflowConfig config;
  // Only an absent trigger keeps the manual default; a null one still goes to read_trigger, which
  // refuses it.
  if (const auto trigger = object.find("trigger"); trigger != object.end()) {
    config.trigger = TRY(read_trigger(*trigger, parsed, nlohmann::json::json_pointer("/trigger")));
  }
  std::string error;
  const jsonrpc::Path path(error);
  if (!read_member(object, "parameters", config.parameters, path) ||
      !read_member(object, "browser_mode", config.browser_mode, path)) {
    return std::unexpected(jsonrpc::JsonError{std::move(error)});
  }
  return config;
}

}  // namespace tavolen::core::workflows
