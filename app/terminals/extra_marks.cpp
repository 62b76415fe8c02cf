/*
 * Keeps the entries in an unsorted list with at most one per column, which every lookup scans from
 * the front. The other members lean on set() and clear() to hold that rule.
 */
#include "app/terminals/extra_marks.h"

#include <algorithm>

namespace tavolen::app::terminals {

std::span<const char32_t> ExtraMarks::at(int col) const {
  for (const Entry& entry : entries_) {
    if (entry.col == col) return entry.marks;
  }
  return {};
}

void ExtraMarks::set(int col, std::span<const char32_t> marks) {
  // Clearing first prevents a duplicate column; `marks` must not view this column's own entry,
  // which is freed here before the copy.
  clear(col, col + 1);
  if (!marks.empty()) entries_.push_back(Entry{col, {marks.begin(), marks.end()}});
}

void ExtraMarks::clear(int from_col, int to_col) {
  std::erase_if(entries_,
                [&](const Entry& entry) { return entry.col >= from_col && entry.col < to_col; });
}

ExtraMarks ExtraMarks::shifted(int from_col, int to_col, int shift) const {
  ExtraMarks moved;
  for (const Entry& entry : entries_) {
    if (entry.col >= from_col && entry.col < to_col) {
      moved.entries_.push_back(Entry{entry.col + shift, entry.marks});
    }
  }
  return moved;
}

void ExtraMarks::merge(const ExtraMarks& other) {
  for (const Entry& entry : other.entries_) set(entry.col, entry.marks);
}

}  // namespace tavolen::app::terminals
