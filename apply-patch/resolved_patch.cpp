/*
 * Runs a patch in two phases: every path is resolved first, then the changes are applied one by
 * one in the same order. The two vectors are parallel, so an index names a change and its target
 * alike. TRY hands the first error straight back to the caller, which ends either phase early.
 */
#include "apply-patch/resolved_patch.h"

#include "apply-patch/apply_file_change.h"
#include "base/try.h"

namespace tavolen::apply_patch {

std::expected<ResolvedPatch, std::string> ResolvedPatch::resolve(std::vector<FileChange> changes,
                                                                 const PathResolver& resolver) {
  std::vector<std::filesystem::path> targets;
  targets.reserve(changes.size());
  for (const FileChange& change : changes) targets.push_back(TRY(resolver(change.path())));
  return ResolvedPatch(std::move(changes), std::move(targets));
}

std::expected<void, PatchError> ResolvedPatch::apply() const {
  for (std::size_t index = 0; index < changes_.size(); ++index)
    TRY(apply_file_change(targets_[index], changes_[index]));
  return {};
}

std::expected<void, std::string> ResolvedPatch::apply_beneath(const TargetOpener& open,
                                                              std::uint64_t max_read_bytes) const {
  for (std::size_t index = 0; index < changes_.size(); ++index) {
    const FileChange& change = changes_[index];
    // A delete acts on the link itself; other changes act on the file it leads to.
    const bool removes = std::holds_alternative<FileChange::Delete>(change.kind);
    auto target = TRY(open(targets_[index], removes));
    auto applied = apply_file_change(target, change, max_read_bytes);
    if (!applied) return std::unexpected(applied.error().message());
  }
  return {};
}

}  // namespace tavolen::apply_patch
