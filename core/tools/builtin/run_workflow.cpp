/*
 * Queues a workflow run through the manager, and reports beforehand which folder such a call may
 * write to. Both methods read the slug in the same way, but a bad one is an error for the call and
 * the whole workflows folder for the places.
 */
#include "core/tools/builtin/run_workflow.h"

#include <string>

#include "core/vault/path_component.h"

namespace tavolen::core::tools {

std::vector<std::filesystem::path> RunWorkflow::places_written(const nlohmann::json& args) const {
  const auto slug = args.is_object() ? args.find("slug") : args.end();
  // The object test comes first, so the iterator is not dereferenced for arguments of another
  // type.
  if (!args.is_object() || slug == args.end() || !slug->is_string()) return {workflows_->dir()};
  const auto& text = slug->get_ref<const std::string&>();
  // The manager refuses any other slug before it writes.
  if (!vault::is_plain_component(text)) return {workflows_->dir()};
  return {workflows_->dir() / text};
}

ToolResult RunWorkflow::call(const nlohmann::json& args) const {
  const auto slug = args.is_object() ? args.find("slug") : args.end();
  if (!args.is_object() || slug == args.end() || !slug->is_string()) {
    return std::unexpected(std::string("missing `slug`"));
  }
  const auto& text = slug->get_ref<const std::string&>();
  if (auto requested = workflows_->request_run(text); !requested) {
    return std::unexpected(requested.error().to_string());
  }
  return nlohmann::json{{"slug", text}, {"status", "queued"}};
}

}  // namespace tavolen::core::tools
