/*
 * Judges one recorded file by a chain of early exits and returns the verdict as a status text with
 * what was learnt on the way. The path is resolved, then made relative to the vault, and the rest
 * depends on whether the evidence row carries content. Recorded content is used without looking at
 * the disk; without it a stat supplies a size, but no content.
 */
#include "core/eval_capture/capture_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace tavolen::core::eval_capture {

namespace {

// The path below the root, or none when it is not inside it.
std::optional<std::filesystem::path> below(const std::filesystem::path& path,
                                           const std::filesystem::path& root) {
  auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  // The test works on the text of the paths and follows no links. With root /v, /v/a/../../x
  // normalises to /x and gives ../x, which is refused.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

std::string setup_path_text(const std::filesystem::path& relative) {
  std::string text = relative.generic_string();
  std::ranges::replace(text, '\\', '/');
  return text;
}

}  // namespace

ResolvedEvalFile resolve_capture_file(const FileEvidenceRow& evidence,
                                      const WorkspacePathResolver& resolve,
                                      const std::optional<std::filesystem::path>& vault_root) {
  ResolvedEvalFile file{std::nullopt, evidence.path, "", std::nullopt, std::nullopt};
  auto resolved = resolve(evidence.path);
  if (!resolved) {
    file.status = "path does not resolve inside the workspace";
    return file;
  }
  const auto relative = vault_root ? below(*resolved, *vault_root) : std::nullopt;
  if (!relative) {
    file.status = "outside the vault; not inlined into setup.files";
    return file;
  }
  // From here on the setup path is set whatever the status, so even a missing file shows where it
  // would stand.
  file.setup_path = setup_path_text(*relative);
  if (evidence.content) {
    const auto size = evidence.content->size();
    file.bytes = size;
    // The limit itself still fits: 32768 bytes are inlined, while 32769 leave content empty but
    // keep the size.
    if (size <= kInlineLimit) {
      file.status = "included from fs_read result";
      file.content = evidence.content;
    } else {
      file.status =
          "fs_read snapshot too large to inline by default (" + std::to_string(size) + " bytes)";
    }
    return file;
  }
  struct stat status {};
  if (::stat(resolved->c_str(), &status) != 0) {
    file.status = "missing on disk";
  } else if (!S_ISREG(status.st_mode)) {
    file.status = "directory; review which child files to include";
    file.bytes = static_cast<std::uint64_t>(status.st_size);
  } else {
    file.status = "no pre-turn file snapshot in rollout; review manually";
    file.bytes = static_cast<std::uint64_t>(status.st_size);
  }
  return file;
}

}  // namespace tavolen::core::eval_capture
