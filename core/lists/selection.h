#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context/contextual_user_fragment.h"

// Selecting, pairing and removing list items.
namespace tavolen::core::lists {

// The positions (from 0, ascending) of the items the predicate holds for.
template <class Item, class Predicate>
std::vector<std::size_t> collect_matching_indices(const std::vector<Item>& items,
                                                  Predicate matches) {
  std::vector<std::size_t> positions;
  positions.reserve(4);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (matches(items[i])) positions.push_back(i);
  }
  return positions;
}

// Where a block stands in a conversation: message position, block position.
using BlockPosition = std::pair<std::size_t, std::size_t>;

// In place, for one tool-result block: keeps its images only when it is the
// block holding the newest image of the whole conversation (`newest_image`,
// none when there is no image at all); otherwise removes every item that is
// an image and keeps the others in order.
template <class Item, class IsImage>
void retain_context_items(std::vector<Item>& items, std::optional<BlockPosition> newest_image,
                          BlockPosition this_block, IsImage is_image) {
  if (newest_image && *newest_image == this_block) return;
  std::erase_if(items, is_image);
}

// In place: removes every fragment whose marker is `marker`.
inline void retain_other_fragments(
    std::vector<std::unique_ptr<context::ContextualUserFragment>>& fragments,
    std::string_view marker) {
  std::erase_if(fragments, [marker](const auto& fragment) { return fragment->marker() == marker; });
}

// One file-evidence row: the path, its reasons in ascending order, and what
// the caller's second map holds for the path.
template <class Extra>
struct EvidenceRow {
  std::string path;
  std::vector<std::string> reasons;
  std::vector<Extra> extra;
};

// One row per path, ascending by path.
template <class Extra>
std::vector<EvidenceRow<Extra>> collect_evidence_pill_rows(
    const std::map<std::string, std::vector<std::string>>& reasons_by_path,
    const std::map<std::string, std::vector<Extra>>& extra_by_path) {
  std::vector<EvidenceRow<Extra>> rows;
  rows.reserve(reasons_by_path.size());
  for (const auto& [path, reasons] : reasons_by_path) {
    EvidenceRow<Extra> row{path, reasons, {}};
    std::sort(row.reasons.begin(), row.reasons.end());
    if (const auto found = extra_by_path.find(path); found != extra_by_path.end()) {
      row.extra = found->second;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A file the draft resolved: its path, status, where it was set up, the
// content read, and its size.
struct ResolvedFile {
  std::string path;
  std::string status;
  std::optional<std::string> setup_path;
  std::optional<std::string> content;
  std::optional<std::uint64_t> bytes;
};

// One file candidate of a draft.
struct FileCandidate {
  std::string path;
  std::optional<std::string> setup_path;
  std::vector<std::string> reasons;
  bool include_by_default = false;
  std::string status;
  std::optional<std::uint64_t> bytes;

  friend bool operator==(const FileCandidate&, const FileCandidate&) = default;
};

// The most content a candidate may hold and still be included by default.
inline constexpr std::size_t kIncludedContentLimit = 32768;

// One candidate per evidence row: from the first resolved file of the same
// path (included by default when it has a setup path and content of at most
// 32768 bytes), else "not resolved" and not included.
std::vector<FileCandidate> collect_trajectory_steps(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& evidence,
    const std::vector<ResolvedFile>& resolved);

}  // namespace tavolen::core::lists
