/*
 * Passes a model's patch to the layout store along with its reason and the current time, and
 * answers the version the store gives back. The patch's own shape is left to the store; here it
 * only has to be present.
 */
#include "core/tools/builtin/mutate_ui.h"

#include "base/wall_clock.h"

namespace tavolen::core::tools {

ToolResult MutateUi::call(const nlohmann::json& args) const {
  if (!args.is_object() || !args.contains("patch")) {
    return std::unexpected(std::string("missing `patch` (an RFC 6902 JSON Patch array)"));
  }
  const auto reason = args.find("reason");
  // A reason that is absent or not a string becomes empty text and does not stop the patch.
  const std::string why =
      reason != args.end() && reason->is_string() ? reason->get<std::string>() : "";
  auto patched = store_.apply_patch(args.at("patch"), why, base::wall_clock_ms());
  if (!patched) return std::unexpected(patched.error().to_string());
  return nlohmann::json{{"version", patched->first}};
}

void register_mutate_ui_tool(ToolDispatcher& dispatcher, ui_layout::UiLayoutStore store) {
  dispatcher.register_handler("mutate_ui", std::make_unique<MutateUi>(std::move(store)));
}

}  // namespace tavolen::core::tools
