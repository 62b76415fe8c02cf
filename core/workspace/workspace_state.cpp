/*
 * Decides which paths an agent may reach and which writes need no approval, and derives narrower
 * or wider states from a given one. A requested text is normalised and checked lexically, then its
 * links are followed and the real path is checked against the canonical roots. Later steps such as
 * opening an anchor or judging a write follow the links again, because the file system may have
 * changed in between. Deriving operations work on a copy and leave the state they start from
 * untouched.
 */
#include "core/workspace/workspace_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/vault/vault.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"
#include "core/workspace/path_resolve.h"

namespace tavolen::core::workspace {
namespace {

namespace fs = std::filesystem;

// The form a root is compared in once links matter: its canonical form, or
// its lexical form when it cannot be canonicalised.
fs::path canonical_form(const fs::path& root) {
  // A root that cannot be canonicalised still takes part in the comparison by its lexical form;
  // path_outside_roots skips such a root instead.
  return canonicalize_existing(root).value_or(normalize_path(root));
}

// Compares both sides as given, so the caller must pass them in the same form: narrow_to
// normalises both first.
bool under_any(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(roots,
                             [&](const fs::path& root) { return path_lies_under(path, root); });
}

bool under_any_normalized(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(
      roots, [&](const fs::path& root) { return path_lies_under(path, normalize_path(root)); });
}

bool under_any_canonical(const fs::path& path, const std::vector<fs::path>& roots) {
  return std::ranges::any_of(
      roots, [&](const fs::path& root) { return path_lies_under(path, canonical_form(root)); });
}

// True when the real path passes through a repository's ".git" folder below
// one of the roots: git runs the hooks kept there, unsandboxed, at the user's
// next commit, so such a write is never free.
bool inside_git_folder(const fs::path& real, const std::vector<fs::path>& roots) {
  // Only components below the root are searched. With root /v and real path /v/repo/.git/config
  // these are "repo", ".git" and "config", so it matches; a ".git" in the root's own path does not
  // count, and neither does ".gitignore", as the whole name must be equal.
  const auto real_components = components_of(real);
  return std::ranges::any_of(roots, [&](const fs::path& root) {
    const fs::path canonical = canonical_form(root);
    if (!path_lies_under(real, canonical)) return false;
    const std::size_t depth = components_of(canonical).size();
    return std::any_of(real_components.begin() + static_cast<std::ptrdiff_t>(depth),
                       real_components.end(), [](const PathComponent& component) {
                         return component.kind == PathComponent::Kind::Normal &&
                                component.name == ".git";
                       });
  });
}

// True when the real path is the profile of the vault at `vault_root`
// (".tavolen/profile.md"), whose text every prompt carries.
bool is_prompt_file(const fs::path& real, const fs::path& vault_root) {
  // The vault root may be reached through a link, so it is canonicalised before the comparison
  // with a path whose links are already followed.
  const fs::path profile = canonical_form(vault_root) / vault::kLayoutDirName / "profile.md";
  return path_components_equal(real, profile);
}

// Sorted component-wise, neighbouring duplicates removed.
void sort_unique(std::vector<fs::path>& paths) {
  // unique only drops neighbours, so the sort has to come first to bring equal paths together.
  std::ranges::sort(paths, path_components_less);
  const auto duplicates = std::ranges::unique(paths, path_components_equal);
  paths.erase(duplicates.begin(), duplicates.end());
}

// For each wanted path and each bound in order: the wanted path when it lies
// under the bound, else the bound when it lies under the wanted path.
std::vector<fs::path> intersect(const std::vector<fs::path>& wanted,
                                const std::vector<fs::path>& bounds) {
  std::vector<fs::path> result;
  for (const fs::path& want : wanted) {
    // One wanted path can match several bounds: wanted {/v/s} against {/v, /v/s, /v/s/p} gives
    // /v/s, /v/s, /v/s/p. Callers that need a set run sort_unique on the result. Disjoint pairs
    // add nothing, so the result may be empty.
    for (const fs::path& bound : bounds) {
      if (path_lies_under(want, bound)) {
        result.push_back(want);
      } else if (path_lies_under(bound, want)) {
        result.push_back(bound);
      }
    }
  }
  return result;
}

std::vector<fs::path> normalized_all(const std::vector<fs::path>& paths) {
  std::vector<fs::path> result;
  result.reserve(paths.size());
  for (const fs::path& path : paths) result.push_back(normalize_path(path));
  return result;
}

bool is_hard_linked_file(const fs::path& path) {
  struct stat status {};
  // lstat does not follow a final link. A failure, such as a file that does not exist yet, counts
  // as not hard-linked, so new files can still be free to write.
  if (::lstat(path.c_str(), &status) != 0) return false;
  // Directories commonly have a link count of two or more without sharing content, so only regular
  // files are judged by it.
  return S_ISREG(status.st_mode) && status.st_nlink >= 2;
}

bool is_markdown_task_name(std::string_view name) {
  // The length test excludes a bare ".md": at least one byte must stand before the suffix, as in
  // "a.md".
  return name.size() > 3 && name.ends_with(".md") && base::is_valid_utf8(name);
}

bool parent_is_task_folder(const fs::path& real) {
  auto components = components_of(real);
  // The three components needed are the layout folder, "tasks" and the file name. Without this
  // check the unsigned n - 3 would wrap around.
  if (components.size() < 3) return false;
  const std::size_t n = components.size();
  const PathComponent& layout = components[n - 3];
  const PathComponent& tasks = components[n - 2];
  // Counting from the end accepts the tasks folder of a vault and of a space alike, but not a file
  // in a subfolder of "tasks".
  return layout.kind == PathComponent::Kind::Normal && layout.name == vault::kLayoutDirName &&
         tasks.kind == PathComponent::Kind::Normal && tasks.name == "tasks";
}

}  // namespace

WorkspaceState WorkspaceState::global(const fs::path& vault_root) {
  // The factories fill the struct by position: origin, roots, free-write roots, display root,
  // space guard, confined. Changing the field order in the header means changing each of these
  // lists.
  return {vault_root, {vault_root}, {vault_root}, vault_root, std::nullopt, false};
}

WorkspaceState WorkspaceState::with_roots(const fs::path& origin,
                                          const std::vector<fs::path>& roots) {
  // With no roots the display root falls back to the origin, since front() on an empty vector is
  // undefined. Such a state refuses every path, because no root can contain it.
  return {origin, roots, roots, roots.empty() ? origin : roots.front(), std::nullopt, false};
}

WorkspaceState WorkspaceState::project(const fs::path& vault_root, const fs::path& space_dir) {
  return {space_dir, {vault_root, space_dir}, {vault_root, space_dir}, vault_root, std::nullopt,
          false};
}

WorkspaceState WorkspaceState::nested(const fs::path& vault_root, const fs::path& space_dir,
                                      const fs::path& project_dir) {
  return {project_dir,
          {vault_root, space_dir, project_dir},
          {vault_root, space_dir, project_dir},
          vault_root,
          std::nullopt,
          false};
}

WorkspaceState WorkspaceState::space_guarded(const fs::path& vault_root, const fs::path& space_dir,
                                             std::string space_slug) {
  return {space_dir,
          {vault_root, space_dir},
          guarded_free_write_roots(vault_root, space_dir),
          vault_root,
          SpaceGuard{std::move(space_slug), space_dir},
          false};
}

WorkspaceState WorkspaceState::nested_guarded(const fs::path& vault_root, const fs::path& space_dir,
                                              const fs::path& project_dir, std::string space_slug) {
  // The project joins the reach but not the free-write zone: writes in it are free only where it
  // lies under one of the zone's folders, such as the space's "projects".
  return {project_dir,
          {vault_root, space_dir, project_dir},
          guarded_free_write_roots(vault_root, space_dir),
          vault_root,
          SpaceGuard{std::move(space_slug), space_dir},
          false};
}

std::vector<fs::path> guarded_free_write_roots(const fs::path& vault_root,
                                               const fs::path& space_dir) {
  return {vault_root / vault::kLayoutDirName, space_dir / vault::kLayoutDirName,
          space_dir / "projects"};
}

bool path_outside_roots(const WorkspaceState& state, const fs::path& path) {
  const std::optional<fs::path> canonical = canonicalize_existing(path);
  // A path that cannot be resolved is not reported as outside, so narrow_to keeps it as a root;
  // resolve still checks where each request below it leads.
  if (!canonical) return false;
  for (const fs::path& root : state.roots) {
    const std::optional<fs::path> canonical_root = canonicalize_existing(root);
    // Roots that cannot be resolved are skipped. When none can be, a path that does resolve counts
    // as outside.
    if (canonical_root && path_lies_under(*canonical, *canonical_root)) return false;
  }
  return true;
}

std::string ResolveError::to_string() const {
  switch (refusal) {
    case ResolveRefusal::kEmptyPath:
      return "empty path";
    case ResolveRefusal::kEscapesWorkspace:
      return "path escapes the workspace";
    case ResolveRefusal::kSymlinkCycle:
      return "path escapes the workspace (symlink cycle)";
    case ResolveRefusal::kEscapesThroughSymlink:
      return "path escapes the workspace (symlink)";
    case ResolveRefusal::kNulByte:
      return "path contains a NUL byte";
  }
  // Reached only by a value that is no named enumerator. Without a default label in the switch,
  // compilers can warn when a new refusal has no case.
  return "path escapes the workspace";
}

std::expected<fs::path, ResolveError> WorkspaceState::resolve(std::string_view requested) const {
  const auto refused = [](ResolveRefusal refusal) {
    return std::unexpected(ResolveError{refusal});
  };
  // Trimming serves only this test; the path keeps its blanks, so " a.md" names a file that starts
  // with a space.
  if (base::trim_white_space(requested).empty()) return refused(ResolveRefusal::kEmptyPath);
  // The system reads a path up to its first NUL: the rest would be checked
  // here and then ignored by the file system, which would write another file.
  if (requested.find('\0') != std::string_view::npos) return refused(ResolveRefusal::kNulByte);
  const fs::path text{std::string(requested)};
  const fs::path candidate = requested.starts_with('/') ? text : origin / text;
  // ".." is removed before links are followed, so "out_link/../notes/a.md" becomes "notes/a.md"
  // and never passes through the link. The same form is checked and returned, so the checks hold
  // for the path the caller gets.
  fs::path lexical = normalize_path(candidate);
  if (!under_any_normalized(lexical, roots)) {
    return refused(ResolveRefusal::kEscapesWorkspace);
  }
  // The lexical check cannot see links: a name inside the vault may lead outside it. Following
  // them first and comparing with canonical roots catches that, also when the end of the path does
  // not exist yet.
  const std::optional<fs::path> real = resolve_real_path(lexical);
  if (!real) return refused(ResolveRefusal::kSymlinkCycle);
  if (!under_any_canonical(*real, roots)) return refused(ResolveRefusal::kEscapesThroughSymlink);
  // The lexical path is returned, not the real one, so links in it keep their names and must be
  // followed again before I/O, as anchor does.
  return lexical;
}

std::expected<base::PathBeneath, base::Error> WorkspaceState::anchor(const fs::path& resolved,
                                                                     bool keep_last_link) const {
  const auto refused = [](ResolveRefusal refusal) {
    return std::unexpected(ResolveError{refusal}.to_error());
  };
  std::optional<fs::path> real;
  if (keep_last_link) {
    // Only the parent's links are followed, and the last name is appended unresolved. A path that
    // ends in something other than a plain name, such as the file system root, has no such name to
    // keep.
    const auto components = components_of(resolved);
    if (components.empty() || components.back().kind != PathComponent::Kind::Normal) {
      return refused(ResolveRefusal::kEscapesWorkspace);
    }
    real = resolve_real_path(resolved.parent_path());
    if (real) *real /= std::string(components.back().name);
  } else {
    real = resolve_real_path(resolved);
  }
  if (!real) return refused(ResolveRefusal::kSymlinkCycle);

  // The outermost root, so that a folder inside it (a space, a project) is
  // never trusted as an anchor that a link could have replaced.
  std::optional<fs::path> anchor_root;
  for (const fs::path& root : roots) {
    const fs::path canonical = canonical_form(root);
    if (!path_lies_under(*real, canonical)) continue;
    if (!anchor_root || components_of(canonical).size() < components_of(*anchor_root).size()) {
      anchor_root = canonical;
    }
  }
  if (!anchor_root) return refused(ResolveRefusal::kEscapesThroughSymlink);

  const auto root_components = components_of(*anchor_root);
  const auto real_components = components_of(*real);
  // The anchor contains the real path, so its components are a prefix and can be skipped by count.
  // Nothing remains when the path leads to the root itself.
  const std::vector<PathComponent> rest(
      std::next(real_components.begin(), std::ssize(root_components)), real_components.end());
  auto directory = base::open_directory(*anchor_root);
  if (!directory) return std::unexpected(directory.error());
  return base::PathBeneath{std::move(*directory), path_from(rest)};
}

bool WorkspaceState::write_is_free(const fs::path& path) const {
  // Asked afresh on each call, so a link placed since the path was resolved changes the answer. A
  // path that cannot be followed is not free.
  const std::optional<fs::path> real = resolve_real_path(path);
  if (!real) return false;
  // A hard link shares its content with a name that may lie anywhere.
  if (is_hard_linked_file(*real)) return false;
  // Searching below the free-write roots is enough, as a path outside them fails the last check
  // anyway.
  if (inside_git_folder(*real, free_write_roots)) return false;
  if (is_prompt_file(*real, display_root)) return false;
  return under_any_canonical(*real, free_write_roots);
}

bool WorkspaceState::enters_every_prompt(const fs::path& path) const {
  const std::optional<fs::path> real = resolve_real_path(path);
  return real && is_prompt_file(*real, display_root);
}

std::string WorkspaceState::display_path(const fs::path& path) const {
  const auto root_components = components_of(display_root);
  const auto path_components = components_of(path);
  // Whole components are compared, so /vx/a.md does not count as lying under /v. The size test
  // comes first because this form of std::equal would read past the end of a shorter path.
  if (root_components.size() <= path_components.size() &&
      std::equal(root_components.begin(), root_components.end(), path_components.begin())) {
    const std::vector<PathComponent> rest(
        std::next(path_components.begin(), std::ssize(root_components)), path_components.end());
    return base::to_lossy_utf8(path_from(rest).native());
  }
  return base::to_lossy_utf8(path.native());
}

WorkspaceState WorkspaceState::drilled_into(const fs::path& path) const {
  // The copy keeps the free-write zone and the confined flag, so a folder added to the reach here
  // is not made free to write.
  WorkspaceState drilled = *this;
  drilled.origin = path;
  if (!under_any(path, roots)) drilled.roots.push_back(path);
  return drilled;
}

WorkspaceState WorkspaceState::narrow_to(const std::vector<fs::path>& requested) const {
  // Both sides are normalised so that spellings such as "p" and "p/." meet as the same path.
  std::vector<fs::path> new_roots = intersect(normalized_all(requested), normalized_all(roots));
  sort_unique(new_roots);
  // The intersection is purely lexical: a folder inside the reach may be a link that leads out of
  // it, and such a folder must not become a root.
  std::erase_if(new_roots,
                [&](const fs::path& candidate) { return path_outside_roots(*this, candidate); });
  WorkspaceState narrowed = *this;
  // Set before the early return, so a request that matches nothing still yields a confined state
  // with the old reach.
  narrowed.confined = true;
  if (new_roots.empty()) return narrowed;

  const fs::path old_origin = normalize_path(origin);
  // The origin has to stay inside the new reach, or relative paths would start outside it and be
  // refused.
  if (under_any(old_origin, new_roots)) {
    narrowed.origin = old_origin;
  } else {
    // The deepest new root; of equally deep ones the last in sorted order.
    narrowed.origin = new_roots.front();
    for (const fs::path& root : new_roots) {
      if (components_of(root).size() >= components_of(narrowed.origin).size()) {
        narrowed.origin = root;
      }
    }
  }
  // The zone is cut to the new roots and may end up empty, in which case no write is free. This
  // must run before new_roots is moved from below.
  narrowed.free_write_roots = intersect(normalized_all(free_write_roots), new_roots);
  sort_unique(narrowed.free_write_roots);
  narrowed.roots = std::move(new_roots);
  return narrowed;
}

std::optional<WorkspaceState> WorkspaceState::narrow_to_confined(const fs::path& path) const {
  // narrow_to returns the old reach when nothing matches, so its result alone does not show
  // success. The test below needs each root to lie inside the target and the target inside some
  // root. For reach /v and target /, the first holds but the second fails, so the answer is none.
  WorkspaceState narrowed = narrow_to({path});
  const fs::path target = normalize_path(path);
  const std::vector<fs::path> narrowed_roots = normalized_all(narrowed.roots);
  const bool all_inside = std::ranges::all_of(
      narrowed_roots, [&](const fs::path& root) { return path_lies_under(root, target); });
  if (all_inside && under_any(target, narrowed_roots)) return narrowed;
  return std::nullopt;
}

std::optional<fs::path> WorkspaceState::resolve_task_goal_target(std::string_view requested) const {
  const auto resolved = resolve(requested);
  if (!resolved) return std::nullopt;
  // resolve returns the lexical path, so links are followed once more here, and the reach is
  // checked again in case one changed in between.
  const std::optional<fs::path> real = resolve_real_path(*resolved);
  if (!real || !under_any_canonical(*real, roots)) return std::nullopt;
  const auto components = components_of(*real);
  if (components.empty() || components.back().kind != PathComponent::Kind::Normal) {
    return std::nullopt;
  }
  // Name and folder are taken from the real path: a link called "task_link" qualifies when it
  // leads to a task file, while a ".md" link to some other place does not.
  if (!is_markdown_task_name(components.back().name) || !parent_is_task_folder(*real)) {
    return std::nullopt;
  }
  return *resolved;
}

}  // namespace tavolen::core::workspace
