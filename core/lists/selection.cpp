/*
 * Turns evidence rows into file candidates, one per row and in the same order, by looking up each
 * row's path among the resolved files.
 */
#include "core/lists/selection.h"

namespace tavolen::core::lists {

std::vector<FileCandidate> collect_trajectory_steps(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& evidence,
    const std::vector<ResolvedFile>& resolved) {
  std::vector<FileCandidate> candidates;
  candidates.reserve(evidence.size());
  for (const auto& [path, reasons] : evidence) {
    const auto file = std::find_if(resolved.begin(), resolved.end(),
                                   [&path](const ResolvedFile& f) { return f.path == path; });
    if (file == resolved.end()) {
      candidates.push_back({path, std::nullopt, reasons, false, "not resolved", std::nullopt});
      continue;
    }
    const ResolvedFile& found = *file;
    // The limit applies to the content held, not to `found.bytes`, which is only passed on.
    // Testing `content` first keeps an empty optional from being dereferenced.
    const bool included =
        found.setup_path && found.content && found.content->size() <= kIncludedContentLimit;
    candidates.push_back({path, found.setup_path, reasons, included, found.status, found.bytes});
  }
  return candidates;
}

}  // namespace tavolen::core::lists
