#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/workspace_state.h"

namespace tavolen::core::tools {

// Where the agent that makes a call may write, whatever tool it uses. An
// agent confined to part of the vault (a sub-agent spawned with a scope,
// and every agent it spawns in turn) writes only inside its workspace's
// reach: the places a writing tool would change are held against that reach
// before the call is asked for or run, as the file tools hold their paths.
// Any other agent is limited only by each tool's own rules.
class WriteReach {
 public:
  // No limit beyond the tools' own.
  static WriteReach unlimited() { return WriteReach(std::nullopt); }
  // The agent's workspace: a limit when the workspace is confined.
  static WriteReach of(const workspace::WorkspaceState& state);

  // The refusal for the first place that lies outside the reach, worded as
  // the file tools word a path outside it ("path escapes the workspace"),
  // or none when every place lies inside.
  std::optional<std::string> refusal(const std::vector<std::filesystem::path>& places) const;

 private:
  explicit WriteReach(std::optional<workspace::WorkspaceState> confined)
      : confined_(std::move(confined)) {}

  std::optional<workspace::WorkspaceState> confined_;
};

}  // namespace tavolen::core::tools
