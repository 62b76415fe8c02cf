#pragma once

#include <nlohmann/json.hpp>

#include "core/code_mode/code_mode_store.h"
#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_handler.h"

namespace tavolen::core::tools {

// "exec": marks a cell running with the model's code, for the interface to
// run. Answers {"cell_id", "status": "running"}.
class ExecCell final : public ToolHandler {
 public:
  explicit ExecCell(code_mode::CodeModeStore store) : store_(std::move(store)) {}

  ToolEffect effect() const override { return ToolEffect::Write; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  code_mode::CodeModeStore store_;
};

// "wait": follows a cell until it settles or the time-out ("timeout_ms", a
// non-negative integer; the store's default otherwise) ends, and answers
// {cell_id, status, scene, error}. The tool pipeline awaits `call_awaiting`,
// which holds no thread while it waits; `call`, for callers that cannot
// wait, answers the cell as it stands.
class WaitCell final : public ToolHandler {
 public:
  explicit WaitCell(code_mode::CodeModeStore store) : store_(std::move(store)) {}

  ToolEffect effect() const override { return ToolEffect::Read; }
  ToolResult call(const nlohmann::json& args) const override;
  std::optional<runtime::Awaitable<ToolResult>> call_awaiting(
      const nlohmann::json& args) const override;

 private:
  code_mode::CodeModeStore store_;
};

// Registers "exec", then "wait", each holding a copy of the store.
void register_code_mode_tools(ToolDispatcher& dispatcher, const code_mode::CodeModeStore& store);

}  // namespace tavolen::core::tools
