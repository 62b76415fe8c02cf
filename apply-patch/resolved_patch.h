#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apply-patch/file_change.h"
#include "apply-patch/patch_error.h"
#include "base/beneath.h"

namespace tavolen::apply_patch {

// Maps a path as the patch wrote it to the file to change, or refuses it
// with a text for the model (a workspace guard, say).
using PathResolver =
    std::function<std::expected<std::filesystem::path, std::string>(std::string_view path)>;

// Opens a resolved target for I/O beneath a directory that it cannot leave
// (a workspace's anchor), or refuses it with a text for the model. With
// `keep_last_link` a link in the last place is itself the target (a delete).
using TargetOpener = std::function<std::expected<base::PathBeneath, std::string>(
    const std::filesystem::path& target, bool keep_last_link)>;

// A parsed patch whose every path has passed the caller's resolver. Applying
// is only possible through this type, so no file changes before every path of
// the patch has been checked.
class ResolvedPatch {
 public:
  // Resolves every change's path in patch order; the first refusal is
  // returned as it stands and nothing is resolved further.
  static std::expected<ResolvedPatch, std::string> resolve(std::vector<FileChange> changes,
                                                           const PathResolver& resolver);

  const std::vector<FileChange>& changes() const { return changes_; }
  // The resolved file of each change, in patch order.
  const std::vector<std::filesystem::path>& targets() const { return targets_; }

  // Applies the changes in patch order and stops at the first failure, which
  // is returned; the changes applied before it stay (there is no rollback),
  // and no file is left half written.
  std::expected<void, PatchError> apply() const;

  // The same, each target reached through the opener just before its change
  // (files read are bounded by `max_read_bytes`); the first failure's text
  // is returned.
  std::expected<void, std::string> apply_beneath(const TargetOpener& open,
                                                 std::uint64_t max_read_bytes) const;

 private:
  ResolvedPatch(std::vector<FileChange> changes, std::vector<std::filesystem::path> targets)
      : changes_(std::move(changes)), targets_(std::move(targets)) {}

  std::vector<FileChange> changes_;
  std::vector<std::filesystem::path> targets_;
};

}  // namespace tavolen::apply_patch
