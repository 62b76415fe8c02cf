#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavolen::app::terminals {

// The rows of a screen, top to bottom, kept in a ring: scrolling the whole
// screen moves where the ring starts instead of moving every row, which
// output that scrolls on every line does constantly.
template <typename Row>
class RowRing {
 public:
  std::size_t size() const { return rows_.size(); }
  Row& operator[](std::size_t r) { return rows_[index(r)]; }
  const Row& operator[](std::size_t r) const { return rows_[index(r)]; }

  // The top `count` rows become the bottom ones (their contents are the
  // caller's to clear); `count` is at most the size.
  void rotate_up(std::size_t count) {
    if (rows_.empty()) return;
    top_ = (top_ + count) % rows_.size();
  }
  // The bottom `count` rows become the top ones.
  void rotate_down(std::size_t count) {
    if (rows_.empty()) return;
    top_ = (top_ + rows_.size() - count % rows_.size()) % rows_.size();
  }

  // The rows in screen order as a plain vector, for changes of shape and
  // partial moves; the ring starts at the first row again.
  std::vector<Row>& in_order() {
    if (top_ != 0) {
      std::rotate(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(top_), rows_.end());
      top_ = 0;
    }
    return rows_;
  }

 private:
  std::size_t index(std::size_t r) const {
    const std::size_t at = top_ + r;
    return at < rows_.size() ? at : at - rows_.size();
  }

  std::vector<Row> rows_;
  std::size_t top_ = 0;
};

}  // namespace tavolen::app::terminals
