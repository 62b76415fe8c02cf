#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/beneath.h"
#include "base/error.h"

namespace tavolen::core::workspace {

// Why a requested path is refused; callers branch on it, the text is shown.
enum class ResolveRefusal {
  kEmptyPath,              // "empty path"
  kEscapesWorkspace,       // "path escapes the workspace"
  kSymlinkCycle,           // "path escapes the workspace (symlink cycle)"
  kEscapesThroughSymlink,  // "path escapes the workspace (symlink)"
  kNulByte,                // "path contains a NUL byte"
};

struct ResolveError {
  ResolveRefusal refusal;

  std::string to_string() const;
  // The system's error value: kind Denied, shown by the same text.
  base::Error to_error() const {
    return base::Error::with_text(base::Error::Kind::Denied, to_string());
  }

  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

// The active space of a guarded workspace. Carried unchanged through every
// derived state for the tool dispatcher, which works in a project of this
// space when a write falls outside the free-write zone.
struct SpaceGuard {
  std::string space_slug;
  std::filesystem::path space_dir;

  friend bool operator==(const SpaceGuard&, const SpaceGuard&) = default;
};

// The file-system reach of one agent, or of the whole core: where relative
// paths start, which trees may be touched at all, where a write needs no
// approval, and what prefix is stripped when a path is shown. Every path a
// model, tool or the interface names is resolved through it before the file
// system is touched. A plain value: deriving operations return a new state,
// and every check queries the file system afresh.
struct WorkspaceState {
  std::filesystem::path origin;
  std::vector<std::filesystem::path> roots;
  std::vector<std::filesystem::path> free_write_roots;
  std::filesystem::path display_root;
  std::optional<SpaceGuard> space_guard;
  // Set once the reach was narrowed for a sub-agent, and kept by every state
  // derived from it (the agents it spawns start from a copy): such an agent
  // writes nowhere outside the reach, through any tool.
  bool confined = false;

  friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;

  // The whole vault: origin, reach, free-write zone and display root are V.
  static WorkspaceState global(const std::filesystem::path& vault_root);
  // Any directory with the given reach; everything in reach is free to write.
  static WorkspaceState with_roots(const std::filesystem::path& origin,
                                   const std::vector<std::filesystem::path>& roots);
  // Working in a space folder S of the vault V.
  static WorkspaceState project(const std::filesystem::path& vault_root,
                                const std::filesystem::path& space_dir);
  // Working in a project folder P of the space folder S.
  static WorkspaceState nested(const std::filesystem::path& vault_root,
                               const std::filesystem::path& space_dir,
                               const std::filesystem::path& project_dir);
  // A guarded space: vault and space stay readable, but only the two layout
  // directories and the space's "projects" folder are free to write.
  static WorkspaceState space_guarded(const std::filesystem::path& vault_root,
                                      const std::filesystem::path& space_dir,
                                      std::string space_slug);
  // A project inside a guarded space, with the space's free-write zone.
  static WorkspaceState nested_guarded(const std::filesystem::path& vault_root,
                                       const std::filesystem::path& space_dir,
                                       const std::filesystem::path& project_dir,
                                       std::string space_slug);

  // The lexically normalised path for a requested text, or why it is
  // refused. The path is accepted only when both its lexical form and where
  // it really leads (links followed, missing tail allowed) lie inside the reach.
  std::expected<std::filesystem::path, ResolveError> resolve(std::string_view requested) const;

  // A path that `resolve` gave, made ready for I/O that cannot be redirected:
  // the outermost root holding where the path really leads, opened as a
  // directory, and the link-free path from there. With `keep_last_link` the
  // last name stays as written, so a link there is itself the target (a
  // delete removes the link, not its file). Refused as `resolve` refuses when
  // the path no longer leads inside the reach; every open through the result
  // refuses a link or an escape that appeared since.
  std::expected<base::PathBeneath, base::Error> anchor(const std::filesystem::path& resolved,
                                                       bool keep_last_link = false) const;

  // True when a write to the path needs no approval: it really leads into the
  // free-write zone, is not a hard-linked regular file, does not lie in a
  // ".git" folder (whose hooks git runs outside any sandbox) and is not a
  // file that enters every prompt.
  bool write_is_free(const std::filesystem::path& path) const;

  // True when the path really leads to a file whose text the core puts into
  // every prompt: the profile (".tavolen/profile.md" of the display root, the
  // vault), where a write would plant text in every later conversation.
  bool enters_every_prompt(const std::filesystem::path& path) const;

  // The path relative to the display root ("" for the root itself), or the
  // whole path when it lies elsewhere; invalid UTF-8 shown as U+FFFD.
  std::string display_path(const std::filesystem::path& path) const;

  // The state with `path` as its origin, added to the reach unless already in it.
  WorkspaceState drilled_into(const std::filesystem::path& path) const;

  // The reach intersected with the requested paths; it can only narrow. An
  // empty intersection leaves the reach unchanged. Either way the result is
  // confined.
  WorkspaceState narrow_to(const std::vector<std::filesystem::path>& requested) const;

  // The state confined to `path`, or none when the path is not inside the
  // current reach.
  std::optional<WorkspaceState> narrow_to_confined(const std::filesystem::path& path) const;

  // The resolved path when the requested text names a Markdown task file
  // (".tavolen/tasks/<name>.md") inside the reach, judged on where it really
  // leads; none otherwise.
  std::optional<std::filesystem::path> resolve_task_goal_target(std::string_view requested) const;
};

// The free-write zone of a guarded space: V/.tavolen, S/.tavolen, S/projects.
std::vector<std::filesystem::path> guarded_free_write_roots(const std::filesystem::path& vault_root,
                                                            const std::filesystem::path& space_dir);

// True when the path exists (or its nearest ancestor does) and really leads
// outside every root of the state that can itself be resolved.
bool path_outside_roots(const WorkspaceState& state, const std::filesystem::path& path);

}  // namespace tavolen::core::workspace
