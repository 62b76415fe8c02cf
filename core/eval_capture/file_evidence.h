#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/eval_capture/trajectory.h"

namespace tavolen::core::eval_capture {

// A file a tool call of the response touched: the reasons in order of first
// occurrence ("read by fs_read", "listed by fs_tree", "written by fs_write",
// "changed by apply_patch"), and the latest successful fs_read result of it.
struct FileEvidenceRow {
  std::string path;
  std::vector<std::string> reasons;
  std::optional<std::string> content;

  friend bool operator==(const FileEvidenceRow&, const FileEvidenceRow&) = default;
};

// The files of one run of items, in byte order of their paths.
std::vector<FileEvidenceRow> collect_file_evidence(Items trajectory);

// The files of the chosen response, or the error of `select_trajectory`.
std::expected<std::vector<FileEvidenceRow>, base::Error> file_evidence_for_response(
    Items items, std::uint64_t response_index);

}  // namespace tavolen::core::eval_capture
