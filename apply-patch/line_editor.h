#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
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
// The list is kept as runs of the file's own lines and of inserted lines.
// Each hunk is looked for by one of its old lines (its anchor), and the file
// lines equal to any anchor are indexed once, so a large file with many hunks
// is neither copied nor rescanned per hunk.
class LineEditor {
 public:
  // `lines` are the file's lines as split_lines gives them from one text, and
  // `hunks` every hunk that will be applied; the editor keeps views into
  // both, so they must outlive it.
  LineEditor(const std::vector<std::string_view>& lines, const std::vector<Hunk>& hunks);

  // Applies hunks[index]. A hunk without old lines appends its new lines
  // after the last line. Returns false, changing nothing, when the old lines
  // occur nowhere.
  bool apply(std::size_t index);

  std::size_t line_count() const { return line_count_; }

  // True when no file line but the last ended in "\r\n".
  bool plain_line_breaks() const { return plain_line_breaks_; }

  // The current lines joined with "\n", and one more "\n" after the last
  // line when `final_line_break` is set.
  std::string join(bool final_line_break) const;

  // The same text as join() gives, as views to be written one after the
  // other (into the file's lines, the hunks' lines and a "\n"), without
  // copying the file. Each run of untouched file lines is one view when the
  // file's line breaks are plain "\n" (no "\r\n" to drop), else one per line.
  std::vector<std::string_view> chunks(bool final_line_break) const;

 private:
  // A run of consecutive lines of the current list: file lines (`ids` is
  // null) or lines a hunk inserted (`ids` gives each line's wanted id, -1 for
  // none). `key` is the file index of the run's first line for file lines,
  // and for inserted lines the index of the file line that followed them when
  // they were inserted; keys never decrease along the list.
  struct Segment {
    const std::string_view* lines;
    const std::int32_t* ids;
    std::size_t count;
    std::size_t key;

    bool inserted() const { return ids != nullptr; }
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

  // The line a hunk is looked for by: its offset among the old lines and its
  // wanted id.
  struct Anchor {
    std::size_t offset;
    std::int32_t id;
  };

  bool find_first(const std::vector<std::string>& old_lines, Anchor anchor, Place& start) const;
  bool find_in_file_lines(const std::vector<std::string>& old_lines, std::size_t anchor,
                          const std::vector<std::size_t>& positions, Place& start) const;
  bool find_anywhere(const std::vector<std::string>& old_lines, std::size_t anchor,
                     std::int32_t anchor_id, Place& start) const;
  bool match_around(const std::vector<std::string>& old_lines, std::size_t anchor, Place at,
                    Place& start) const;
  void replace(Place start, std::size_t removed, const std::vector<std::string>& new_lines);
  Segment insert_lines(const std::vector<std::string>& new_lines, std::size_t key);
  void forget_inserted(const Segment& run, std::size_t offset, std::size_t count);

  const std::vector<Hunk>& hunks_;
  // The anchor of each hunk, and the set of anchor lines.
  std::vector<Anchor> anchors_;
  WantedLines wanted_;
  // For each anchor line, the ascending indexes of the file lines equal to
  // it, and how many inserted lines in the current list equal it.
  std::vector<std::vector<std::size_t>> positions_;
  std::vector<std::size_t> inserted_uses_;
  std::vector<Segment> segments_;
  std::deque<Inserted> inserted_;
  std::size_t file_line_count_ = 0;
  bool plain_line_breaks_ = true;
  std::size_t line_count_ = 0;
};

}  // namespace tavolen::apply_patch
