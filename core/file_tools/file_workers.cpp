/*
 * Runs the file tools against a given workspace and turns each failure into a text for the model.
 * A call takes its arguments, lets the workspace resolve the path, then anchors the resolved path
 * to a directory descriptor and does its I/O relative to that descriptor. Resolving gives the
 * early refusal and the path to report; anchoring keeps the I/O inside when a folder is swapped
 * for a link after the check. A patch has all its paths resolved first and hands the applier a
 * callback that anchors a target on request.
 */
#include "core/file_tools/file_workers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "apply-patch/parse_patch.h"
#include "apply-patch/read_text_file.h"
#include "apply-patch/replace_file.h"
#include "apply-patch/resolved_patch.h"
#include "base/beneath.h"
#include "base/utf8.h"
#include "core/file_tools/missing_file_hint.h"
#include "core/file_tools/read_result.h"
#include "core/tools/tool_args.h"

namespace tavolen::core::file_tools {
namespace {

namespace fs = std::filesystem;
using tools::ToolResult;

// What the model is told of a system error: an open that met a link or left
// its root since the path was checked reads as the resolver's own refusal.
std::string system_text(std::error_code error) {
  if (error == base::escape_error_code()) {
    return workspace::ResolveError{workspace::ResolveRefusal::kEscapesThroughSymlink}.to_string();
  }
  return error.message();
}

// An error that carries a system code goes through the overload above, so an escape met while
// anchoring or making folders reads like the resolver's refusal; other errors keep their own text.
std::string system_text(const base::Error& error) {
  if (const base::IoError* io = error.io_error()) return system_text(io->code);
  return error.to_string();
}

// The requested path resolved and anchored for I/O, or the refusal's text
// (what the patch applier is handed).
std::expected<base::PathBeneath, std::string> anchored(const workspace::WorkspaceState& workspace,
                                                       const fs::path& resolved,
                                                       bool keep_last_link = false) {
  auto place = workspace.anchor(resolved, keep_last_link);
  if (!place) return std::unexpected(system_text(place.error()));
  return std::move(*place);
}

// The size of the entry just renamed into place, seen through the folder it
// was written in; an error when it is not the regular file just written.
std::expected<std::uint64_t, base::Error> written_size(int folder, const std::string& name) {
  // The entry itself is examined, not what a link points to: a link put in the file's place fails
  // the regular-file test below instead of lending the size of its target.
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(base::Error::io(std::error_code(errno, std::system_category())));
  }
  if (!S_ISREG(status.st_mode))
    return std::unexpected(base::Error::internal("the file was replaced"));
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

// Stops at the first step that fails. Once the read itself has failed, the error code only picks
// the wording: a missing file, one that is not regular and one that is too large get texts naming
// the path as requested, and the rest get the system's text.
ToolResult fs_read_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args,
                      const FileToolLimits& limits) {
  const auto requested = tools::required_string_arg(args, "path");
  if (!requested) return std::unexpected(requested.error().own_text());
  const auto resolved = workspace.resolve(*requested);
  if (!resolved) return std::unexpected(resolved.error().to_string());
  const auto place = anchored(workspace, *resolved);
  if (!place) return std::unexpected(place.error());

  auto text = apply_patch::read_text_file_beneath(place->directory.get(), place->relative,
                                                  limits.max_read_bytes);
  if (text) return read_result(std::move(*text), limits.max_result_chars);
  // A missing file is first noticed here, since resolving and anchoring let a path through whose
  // file, or even folder, does not exist yet.
  if (text.error() == std::errc::no_such_file_or_directory) {
    return std::unexpected(missing_file_hint(*requested, *resolved));
  }
  if (text.error() == apply_patch::not_regular_file_error()) {
    return std::unexpected("cannot read " + *requested +
                           ": not a regular file (a FIFO, socket or device); fs_read reads only "
                           "regular files");
  }
  if (text.error() == std::errc::file_too_large) {
    return std::unexpected("cannot read " + *requested + ": it is larger than fs_read's limit of " +
                           std::to_string(limits.max_read_bytes) + " bytes");
  }
  return std::unexpected(system_text(text.error()));
}

ToolResult fs_write_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args) {
  // The path is checked before the content, so a refused path is what the
  // model hears about first.
  const auto requested = tools::required_string_arg(args, "path");
  if (!requested) return std::unexpected(requested.error().own_text());
  const auto resolved = workspace.resolve(*requested);
  if (!resolved) return std::unexpected(resolved.error().to_string());
  const auto content = tools::required_string_arg(args, "content");
  if (!content) return std::unexpected(content.error().own_text());
  const auto place = anchored(workspace, *resolved);
  if (!place) return std::unexpected(place.error());

  // The folders are made, the file written and its size checked through the
  // descriptors of the anchored root, never through the path again.
  const auto folder =
      base::make_directories_beneath(place->directory.get(), place->relative.parent_path());
  // For a relative path a/b/c.txt the folders a and b are made and `folder` is the descriptor of
  // b; the name c.txt is then used only relative to it.
  if (!folder) return std::unexpected(system_text(folder.error()));
  const std::string name = place->relative.filename().string();
  // The replacing call takes a list of pieces; the span covers this one view, so `bytes` and
  // `content` must live until it returns.
  const std::string_view bytes = *content;
  if (auto written = apply_patch::replace_file_in(folder->get(), name,
                                                  std::span<const std::string_view>(&bytes, 1));
      !written) {
    return std::unexpected(system_text(written.error()));
  }
  // The new bytes are already in place here. A failure from now on reports a write that could not
  // be confirmed and undoes nothing.
  const auto size = written_size(folder->get(), name);
  // The size is compared in bytes, and `*size` is read only when there is one; the message below
  // makes the same distinction.
  if (!size || *size != content->size()) {
    return std::unexpected("wrote " + workspace.display_path(*resolved) +
                           " but could not verify it: " +
                           (size ? "it holds " + std::to_string(*size) + " bytes, not " +
                                       std::to_string(content->size())
                                 : system_text(size.error())));
  }
  // Path bytes need not be UTF-8, and dumping a JSON string that is not valid UTF-8 throws, hence
  // the lossy conversion.
  return nlohmann::json{{"absolutePath", base::to_lossy_utf8(resolved->native())},
                        {"bytesWritten", *size},
                        {"path", workspace.display_path(*resolved)},
                        {"verified", true}};
}

ToolResult apply_patch_in(const workspace::WorkspaceState& workspace, const nlohmann::json& args,
                          const FileToolLimits& limits) {
  const auto text = tools::required_string_arg(args, "patch");
  if (!text) return std::unexpected(text.error().own_text());
  auto changes = apply_patch::parse_patch(*text);
  if (!changes) return std::unexpected(changes.error().message());

  // Resolving takes over the parsed changes, so `changes` is spent afterwards. One refused path
  // ends the call with the resolver's text before a file is touched.
  const auto patch = apply_patch::ResolvedPatch::resolve(
      std::move(*changes),
      [&workspace](std::string_view path) -> std::expected<fs::path, std::string> {
        auto resolved = workspace.resolve(path);
        if (!resolved) return std::unexpected(resolved.error().to_string());
        return std::move(*resolved);
      });
  if (!patch) return std::unexpected(patch.error());
  // The applier decides per target whether the last link is kept; anchoring at this point, and not
  // at resolve time, catches a folder swapped in between.
  const auto open = [&workspace](const fs::path& target, bool keep_last_link) {
    return anchored(workspace, target, keep_last_link);
  };
  // The limit applies to files an update has to read. Changes made before a failure stay, and the
  // error text is all the caller gets.
  if (auto applied = patch->apply_beneath(open, limits.max_read_bytes); !applied) {
    return std::unexpected(applied.error());
  }

  // Both lists start as arrays because a default JSON value is null, which is what a patch without
  // changes would otherwise report.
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
