#include "core/file_tools/file_workers.h"

#include <system_error>
#include <vector>

#include "apply-patch/parse_patch.h"
#include "apply-patch/read_text_file.h"
#include "apply-patch/replace_file.h"
#include "apply-patch/resolved_patch.h"
#include "base/utf8.h"
#include "core/file_tools/missing_file_hint.h"
#include "core/tools/tool_args.h"

namespace tavolen::core::file_tools {
namespace {

namespace fs = std::filesystem;
using tools::ToolResult;

// Makes the folder and its missing ancestors, mode 0777 before the umask.
std::expected<void, std::string> make_parent_directories(const fs::path& file) {
  const fs::path parent = file.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(error.message());
  return {};
}

}  // namespace

ToolResult fs_read_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args) {
  const auto requested = tools::required_string_arg(args, "path");
  if (!requested) return std::unexpected(requested.error());
  const auto resolved = workspace.resolve(*requested);
  if (!resolved) return std::unexpected(resolved.error().to_string());

  const auto text = apply_patch::read_text_file(*resolved);
  if (text) return nlohmann::json{{"content", *text}};
  if (text.error() == std::errc::no_such_file_or_directory) {
    return std::unexpected(missing_file_hint(*requested, *resolved));
  }
  return std::unexpected(text.error().message());
}

ToolResult fs_write_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args) {
  // The path is checked before the content, so a refused path is what the
  // model hears about first.
  const auto requested = tools::required_string_arg(args, "path");
  if (!requested) return std::unexpected(requested.error());
  const auto resolved = workspace.resolve(*requested);
  if (!resolved) return std::unexpected(resolved.error().to_string());
  const auto content = tools::required_string_arg(args, "content");
  if (!content) return std::unexpected(content.error());

  if (auto made = make_parent_directories(*resolved); !made) return std::unexpected(made.error());
  if (auto written = apply_patch::replace_file(*resolved, *content); !written) {
    return std::unexpected(written.error().message());
  }

  std::uint64_t bytes_written = content->size();
  bool verified = false;
  std::error_code error;
  const auto size = fs::file_size(*resolved, error);
  if (!error) {
    bytes_written = size;
    verified = true;
  }
  return nlohmann::json{{"absolutePath", base::to_lossy_utf8(resolved->native())},
                        {"bytesWritten", bytes_written},
                        {"path", workspace.display_path(*resolved)},
                        {"verified", verified}};
}

ToolResult apply_patch_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args) {
  const auto text = tools::required_string_arg(args, "patch");
  if (!text) return std::unexpected(text.error());
  auto changes = apply_patch::parse_patch(*text);
  if (!changes) return std::unexpected(changes.error().message());

  const auto patch = apply_patch::ResolvedPatch::resolve(
      std::move(*changes),
      [&workspace](std::string_view path) -> std::expected<fs::path, std::string> {
        auto resolved = workspace.resolve(path);
        if (!resolved) return std::unexpected(resolved.error().to_string());
        return std::move(*resolved);
      });
  if (!patch) return std::unexpected(patch.error());
  if (auto applied = patch->apply(); !applied) return std::unexpected(applied.error().message());

  nlohmann::json absolute_paths = nlohmann::json::array();
  nlohmann::json paths = nlohmann::json::array();
  for (const fs::path& target : patch->targets()) {
    absolute_paths.push_back(base::to_lossy_utf8(target.native()));
    paths.push_back(workspace.display_path(target));
  }
  return nlohmann::json{{"absolutePaths", std::move(absolute_paths)},
                        {"filesChanged", patch->targets().size()},
                        {"paths", std::move(paths)}};
}

}  // namespace tavolen::core::file_tools
