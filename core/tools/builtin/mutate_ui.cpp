#include "core/tools/builtin/mutate_ui.h"

#include <chrono>

namespace tavolen::core::tools {
namespace {

std::uint64_t epoch_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

ToolResult MutateUi::call(const nlohmann::json& args) const {
  if (!args.is_object() || !args.contains("patch")) {
    return std::unexpected(std::string("missing `patch` (an RFC 6902 JSON Patch array)"));
  }
  const auto reason = args.find("reason");
  const std::string why =
      reason != args.end() && reason->is_string() ? reason->get<std::string>() : "";
  auto patched = store_.apply_patch(args.at("patch"), why, epoch_ms_now());
  if (!patched) return std::unexpected(patched.error().to_string());
  return nlohmann::json{{"version", patched->first}};
}

void register_mutate_ui_tool(ToolDispatcher& dispatcher, ui_layout::UiLayoutStore store) {
  dispatcher.register_handler("mutate_ui", std::make_unique<MutateUi>(std::move(store)));
}

}  // namespace tavolen::core::tools
