#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/resources/resource_id.h"
#include "core/tools/tool_routing.h"
#include "protocol/ids.h"

namespace tavolen::core::tool_pipeline {

// One resource a tool call would write, with the words messages name it by.
struct WriteTarget {
  resources::ResourceId resource;
  std::string label;  // "the file …", "browser tab 3", "the browser", "terminal 7", "the terminal"
  resources::ResourceKind kind = resources::ResourceKind::File;
  friend bool operator==(const WriteTarget&, const WriteTarget&) = default;
};

// The panes the interface shows as active for a caller.
struct ActiveResources {
  std::optional<std::uint64_t> browser_tab;
  std::optional<std::uint64_t> terminal;
};

// The paths a call writes: a file writer's string "path"; every section path
// of a patcher's "patch", in patch order (a patch that does not parse writes
// none); nothing for any other tool or argument shape.
std::vector<std::string> write_paths(const tools::ToolRouting& routing, const nlohmann::json& args);

// A file target keyed by its resolved path text.
WriteTarget file_target(std::string_view key);

// The pane a pane command drives: a terminal command names its terminal
// (the "id" when it is a non-negative integer, else the active one); a
// browser command the caller's active browser tab. An unknown id is 0 and
// is labelled "the terminal" / "the browser".
WriteTarget pane_target(const tools::PaneCommand& command, const nlohmann::json& args,
                        const ActiveResources& active);

// The browser group a pane command runs in: none for a terminal command;
// every chat root shares the root's group ("agent:root/browser").
std::optional<std::string> pane_command_group(const tools::PaneCommand& command,
                                              const protocol::AgentId& caller);

// The member "id" when it is a non-negative integer.
std::optional<std::uint64_t> pane_id_arg(const nlohmann::json& args);

}  // namespace tavolen::core::tool_pipeline
