/*
 * Works out what a tool call would write, from its routing and JSON arguments, and which browser
 * group a pane command belongs to. File writers and patches yield paths, while a pane command
 * yields a single WriteTarget. Arguments of the wrong shape read as absent rather than as errors,
 * which gives an empty path list or a fallback target.
 */
#include "core/tool_pipeline/write_target.h"

#include "apply-patch/file_change.h"
#include "apply-patch/parse_patch.h"
#include "protocol/ids.h"

namespace tavolen::core::tool_pipeline {

using resources::ResourceId;
using resources::ResourceKind;

namespace {

std::optional<std::string> string_member(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(name);
  // An empty string counts as present, so {"path": ""} still yields one path, the empty one.
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::vector<std::string> write_paths(const tools::ToolRouting& routing,
                                     const nlohmann::json& args) {
  const auto* work = std::get_if<tools::WorkspaceWork>(&routing.work);
  if (!work) return {};
  if (*work == tools::WorkspaceWork::WriteFile) {
    if (auto path = string_member(args, "path")) return {std::move(*path)};
    return {};
  }
  if (*work == tools::WorkspaceWork::PatchFiles) {
    const auto patch = string_member(args, "patch");
    if (!patch) return {};
    auto changes = apply_patch::parse_patch(*patch);
    if (!changes) return {};
    return apply_patch::patch_paths(*changes);
  }
  return {};
}

WriteTarget file_target(std::string_view key) {
  return WriteTarget{ResourceId::for_file(key), "the file " + std::string(key), ResourceKind::File};
}

std::optional<std::uint64_t> pane_id_arg(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  const auto id = args.find("id");
  if (id == args.end()) return std::nullopt;
  // Tested first so that ids above the int64 maximum come back whole. The next branch takes signed
  // values, such as a json built from the C++ int 7, and turns away -1; 1.5 fails both tests.
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  }
  return std::nullopt;
}

WriteTarget pane_target(const tools::PaneCommand& command, const nlohmann::json& args,
                        const ActiveResources& active) {
  if (command.pane == tools::PaneKind::Terminal) {
    auto id = pane_id_arg(args);
    if (!id) id = active.terminal;
    // Id 0 doubles as the unknown id, and only the label tells them apart: a given 0 reads
    // "terminal 0", a missing one "the terminal", though both name the same resource.
    return WriteTarget{ResourceId::for_terminal(id.value_or(0)),
                       id ? "terminal " + std::to_string(*id) : std::string("the terminal"),
                       ResourceKind::Terminal};
  }
  // The arguments are not read on this path, so an "id" sent with a browser command has no effect.
  const auto tab = active.browser_tab;
  return WriteTarget{ResourceId::for_browser_tab(tab.value_or(0)),
                     tab ? "browser tab " + std::to_string(*tab) : std::string("the browser"),
                     ResourceKind::Browser};
}

std::optional<std::string> pane_command_group(const tools::PaneCommand& command,
                                              const protocol::AgentId& caller) {
  if (command.pane != tools::PaneKind::Browser) return std::nullopt;
  const std::string_view actor =
      caller.is_supervisor_or_chat_root() ? protocol::kSupervisorAgentId : caller.str();
  return std::string(actor) + "/browser";
}

}  // namespace tavolen::core::tool_pipeline
