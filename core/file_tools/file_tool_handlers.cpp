#include "core/file_tools/file_tool_handlers.h"

#include "core/file_tools/file_workers.h"

namespace tavolen::core::file_tools {

// The workspace is copied under its read lock, so a place switch that lands
// mid-call cannot change the reach of a call already running.
tools::ToolResult FsRead::call(const nlohmann::json& args) const {
  return fs_read_in(current_workspace(), args);
}

tools::ToolResult FsWrite::call(const nlohmann::json& args) const {
  return fs_write_in(current_workspace(), args);
}

tools::ToolResult ApplyPatch::call(const nlohmann::json& args) const {
  return apply_patch_in(current_workspace(), args);
}

void register_file_tools(tools::ToolDispatcher& dispatcher,
                         const std::shared_ptr<workspace::SharedWorkspace>& workspace) {
  dispatcher.register_handler("fs_read", std::make_unique<FsRead>(workspace));
  dispatcher.register_handler("fs_write", std::make_unique<FsWrite>(workspace));
  dispatcher.register_handler("apply_patch", std::make_unique<ApplyPatch>(workspace));
}

}  // namespace tavolen::core::file_tools
