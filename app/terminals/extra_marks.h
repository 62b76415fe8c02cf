#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavolen::app::terminals {

// The combining marks of one screen row that do not fit in their cells,
// keyed by column. Few cells ever carry that many marks, so they are kept
// beside the row rather than in every cell: a cell stays small and plain
// memory. Each cell that has an entry here is flagged, so a row without
// any costs one emptiness check when cells are cleared or moved.
class ExtraMarks {
 public:
  bool empty() const { return entries_.empty(); }
  // The marks kept for `col`, empty when none.
  std::span<const char32_t> at(int col) const;
  // Keeps `marks` for `col` in place of what it had; an empty list drops it.
  void set(int col, std::span<const char32_t> marks);
  // Drops the marks of columns from `from_col` up to (not including) `to_col`.
  void clear(int from_col, int to_col);
  // The marks of columns `from_col` to `to_col`, their columns shifted by
  // `shift`: what a move of those cells carries along.
  ExtraMarks shifted(int from_col, int to_col, int shift) const;
  // Adds every entry of `other`, replacing marks of the same column.
  void merge(const ExtraMarks& other);

 private:
  struct Entry {
    int col;
    std::vector<char32_t> marks;
  };
  std::vector<Entry> entries_;
};

}  // namespace tavolen::app::terminals
