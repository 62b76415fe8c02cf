#pragma once

#include <memory>

#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_handler.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::file_tools {

// The file tools as the dispatcher holds them: each runs its worker on the
// core's global workspace as it stands when the call starts.
class FileToolHandler : public tools::ToolHandler {
 public:
  explicit FileToolHandler(std::shared_ptr<workspace::SharedWorkspace> workspace)
      : workspace_(std::move(workspace)) {}

 protected:
  workspace::WorkspaceState current_workspace() const { return workspace_->read(); }

 private:
  std::shared_ptr<workspace::SharedWorkspace> workspace_;
};

class FsRead final : public FileToolHandler {
 public:
  using FileToolHandler::FileToolHandler;
  tools::ToolEffect effect() const override { return tools::ToolEffect::Read; }
  tools::ToolResult call(const nlohmann::json& args) const override;
};

class FsWrite final : public FileToolHandler {
 public:
  using FileToolHandler::FileToolHandler;
  tools::ToolEffect effect() const override { return tools::ToolEffect::Write; }
  tools::ToolResult call(const nlohmann::json& args) const override;
};

class ApplyPatch final : public FileToolHandler {
 public:
  using FileToolHandler::FileToolHandler;
  tools::ToolEffect effect() const override { return tools::ToolEffect::Write; }
  tools::ToolResult call(const nlohmann::json& args) const override;
};

// Registers "fs_read", "fs_write" and "apply_patch", in this order, each
// sharing the one global workspace.
void register_file_tools(tools::ToolDispatcher& dispatcher,
                         const std::shared_ptr<workspace::SharedWorkspace>& workspace);

}  // namespace tavolen::core::file_tools
