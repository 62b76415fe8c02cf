#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "apply-patch/file_change.h"
#include "apply-patch/wanted_lines.h"

namespace tavolen::apply_patch {

// The lines of a file while an update's hunks are applied to it, one after
// the other. Each hunk's old lines are looked for from the first line of the
// list as the earlier hunks left it, by exact equality, and the first run
// that matches is replaced by the hunk's new lines.
//
// The list is kept as runs of the file's own lines and of inserted lines, and
// the file's lines that any hunk looks for are indexed once, so a large file
// with many hunks is neither copied nor rescanned per hunk.
class LineEditor {
 public:
  // `lines` are the file's lines and `hunks` every hunk that will be applied;
  // the editor keeps views into both, so they must outlive it.
  LineEditor(const std::vector<std::string_view>& lines, const std::vector<Hunk>& hunks);

  // Applies hunks[index]. A hunk without old lines appends its new lines
  // after the last line. Returns false, changing nothing, when the old lines
  // occur nowhere.
  bool apply(std::size_t index);

  std::size_t line_count() const { return line_count_; }

  // The current lines joined with "\n", without a final line break.
  std::string join() const;

 private:
  static constexpr std::size_t kInserted = static_cast<std::size_t>(-1);

  // A run of consecutive lines of the current list: file lines starting at
  // index `origin` of the file, or lines a hunk inserted (`origin` is
  // kInserted and `ids` names each line's wanted id).
  struct Segment {
    const std::string_view* lines;
    const std::int32_t* ids;
    std::size_t count;
    std::size_t origin;
  };
  struct Inserted {
    std::vector<std::string_view> lines;
    std::vector<std::int32_t> ids;
  };
  // A line of the current list: its segment and the offset inside it.
  struct Place {
    std::size_t segment;
    std::size_t offset;
  };

  bool find_first(const std::vector<std::string>& old_lines, Place& start) const;
  bool match_around(const std::vector<std::string>& old_lines, std::size_t anchor, Place at,
                    Place& start) const;
  void replace(Place start, std::size_t removed, const std::vector<std::string>& new_lines);
  Segment insert_lines(const std::vector<std::string>& new_lines);

  const std::vector<Hunk>& hunks_;
  WantedLines wanted_;
  // For each wanted id, the ascending indexes of the file lines equal to it.
  std::vector<std::vector<std::size_t>> positions_;
  std::vector<Segment> segments_;
  std::deque<Inserted> inserted_;
  std::size_t line_count_ = 0;
};

}  // namespace tavolen::apply_patch
