/*
 * Reads the path from whichever kind a change holds, and lists a patch's paths with repeats kept.
 */
#include "apply-patch/file_change.h"

namespace tavolen::apply_patch {

const std::string& FileChange::path() const {
  // The spelled-out return type matters: without it the lambda would return a copy, and the
  // reference would dangle.
  return std::visit([](const auto& change) -> const std::string& { return change.path; }, kind);
}

std::vector<std::string> patch_paths(const std::vector<FileChange>& changes) {
  std::vector<std::string> paths;
  paths.reserve(changes.size());
  for (const FileChange& change : changes) paths.push_back(change.path());
  return paths;
}

}  // namespace tavolen::apply_patch
