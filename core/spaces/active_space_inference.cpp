/*
 * Works out which space a file path belongs to, in two ways. sync_inferred_active_from_path picks
 * the space whose root lies deepest above the path, makes it the active one and stores the path,
 * so that a repeated call with the same path is answered from the store. profile_slug_for_path
 * only reads: it maps a profile document to the space whose root is the document's own folder.
 * Both canonicalize the two sides before comparing, so that different spellings of one folder can
 * match.
 */
#include <algorithm>

#include "base/try.h"
#include "base/utf8.h"
#include "base/wall_clock.h"
#include "core/spaces/space_folder.h"
#include "core/spaces/spaces_manager.h"
#include "core/vault/path_component.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"

namespace tavolen::core::spaces {

namespace fs = std::filesystem;

namespace {

struct Candidate {
  std::size_t depth;
  std::string slug;
};

std::size_t component_count(const fs::path& path) { return workspace::components_of(path).size(); }

}  // namespace

std::expected<std::optional<std::string>, Error> SpacesManager::sync_inferred_active_from_path(
    const std::optional<fs::path>& path) const {
  if (!path) return active_slug();
  const std::string text = path_text(*path);
  const auto recorded = TRY(store_.select_active_space_inferred_path());
  if (recorded && !recorded->empty() && *recorded == text) return active_slug();

  const fs::path target = workspace::canonicalize_best_effort(*path);
  std::vector<Candidate> candidates;
  for (const SpaceSummary& entry : TRY(list())) {
    if (entry.archived || !entry.root_exists) continue;
    const fs::path root = workspace::canonicalize_best_effort(entry.path);
    if (workspace::path_lies_under(target, root)) {
      candidates.push_back({component_count(root), entry.slug});
    }
  }
  // The deepest root wins; among equally deep ones the one listed last.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });

  // Stored before the check for candidates, so a path outside the spaces is remembered too and is
  // not evaluated again on the next call.
  TRY(record_inferred_path(*path));
  if (candidates.empty()) return active_slug();
  const std::string& chosen = candidates.back().slug;
  const auto active = TRY(store_.select_active_space());
  // The active space is written only on a change, but the time of use is updated either way.
  if (active != chosen) TRY(store_.set_active_space(chosen));
  TRY(store_.touch_inferred_space(base::wall_clock_ms(), chosen));
  return chosen;
}

std::optional<std::string> SpacesManager::profile_slug_for_path(const fs::path& path) const {
  const fs::path name = path.filename();
  const std::string& bytes = name.native();
  if (!base::is_valid_utf8(bytes) || (bytes != "space.md" && bytes != "overview.md")) {
    return std::nullopt;
  }
  const fs::path parent = workspace::canonicalize_best_effort(path.parent_path());
  const auto rows = store_.select_space_paths();
  if (!rows) return std::nullopt;
  // The first matching row wins, unlike the inference above, where the last of equally deep roots
  // does. Archived spaces are not skipped here.
  for (const SpacePathRow& row : *rows) {
    const bool stored = row.path && !row.path->empty();
    // Without a stored path the slug becomes part of the folder's path, so one that is not a plain
    // component is passed over.
    if (!stored && !vault::is_plain_component(row.slug)) continue;
    const fs::path root =
        workspace::canonicalize_best_effort(space_root_from(row.path, spaces_root_, row.slug));
    if (root == parent || workspace::path_components_equal(root, parent)) return row.slug;
  }
  return std::nullopt;
}

}  // namespace tavolen::core::spaces
