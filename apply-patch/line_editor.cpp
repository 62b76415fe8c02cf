#include "apply-patch/line_editor.h"

#include <algorithm>

namespace tavolen::apply_patch {
namespace {

std::size_t count_old_lines(const std::vector<Hunk>& hunks) {
  std::size_t count = 0;
  for (const Hunk& hunk : hunks) count += hunk.old_lines.size();
  return count;
}

}  // namespace

LineEditor::LineEditor(const std::vector<std::string_view>& lines, const std::vector<Hunk>& hunks)
    : hunks_(hunks), wanted_(count_old_lines(hunks)), line_count_(lines.size()) {
  for (const Hunk& hunk : hunks)
    for (const std::string& line : hunk.old_lines) wanted_.add(line);
  positions_.resize(wanted_.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::int32_t id = wanted_.find(lines[index]);
    if (id >= 0) positions_[static_cast<std::size_t>(id)].push_back(index);
  }
  if (!lines.empty()) segments_.push_back(Segment{lines.data(), nullptr, lines.size(), 0});
}

bool LineEditor::apply(std::size_t index) {
  const Hunk& hunk = hunks_[index];
  if (hunk.old_lines.empty()) {
    replace(Place{segments_.size(), 0}, 0, hunk.new_lines);
    return true;
  }
  Place start{};
  if (!find_first(hunk.old_lines, start)) return false;
  replace(start, hunk.old_lines.size(), hunk.new_lines);
  return true;
}

// Walks the occurrences of the rarest old line (the anchor) in list order and
// checks the whole run around each; the first run that matches starts at the
// smallest index, because the anchor's offset in the run is fixed.
bool LineEditor::find_first(const std::vector<std::string>& old_lines, Place& start) const {
  if (old_lines.size() > line_count_) return false;
  std::size_t anchor = 0;
  std::int32_t anchor_id = -1;
  for (std::size_t j = 0; j < old_lines.size(); ++j) {
    const std::int32_t id = wanted_.find(old_lines[j]);
    if (anchor_id < 0 || positions_[static_cast<std::size_t>(id)].size() <
                             positions_[static_cast<std::size_t>(anchor_id)].size()) {
      anchor = j;
      anchor_id = id;
    }
  }
  const std::vector<std::size_t>& positions = positions_[static_cast<std::size_t>(anchor_id)];
  auto next = positions.begin();
  for (std::size_t segment = 0; segment < segments_.size(); ++segment) {
    const Segment& run = segments_[segment];
    if (run.origin == kInserted) {
      for (std::size_t offset = 0; offset < run.count; ++offset)
        if (run.ids[offset] == anchor_id &&
            match_around(old_lines, anchor, Place{segment, offset}, start))
          return true;
      continue;
    }
    // Occurrences before this run were removed by earlier hunks.
    next = std::lower_bound(next, positions.end(), run.origin);
    for (; next != positions.end() && *next < run.origin + run.count; ++next)
      if (match_around(old_lines, anchor, Place{segment, *next - run.origin}, start)) return true;
  }
  return false;
}

// True when old_lines[anchor] sits at `at` and the lines before and after it
// in the list equal the rest of old_lines; `start` is then the run's first line.
bool LineEditor::match_around(const std::vector<std::string>& old_lines, std::size_t anchor,
                              Place at, Place& start) const {
  Place forward = at;
  for (std::size_t j = anchor; j < old_lines.size(); ++j) {
    while (forward.segment < segments_.size() &&
           forward.offset == segments_[forward.segment].count) {
      ++forward.segment;
      forward.offset = 0;
    }
    if (forward.segment == segments_.size()) return false;
    if (segments_[forward.segment].lines[forward.offset] != old_lines[j]) return false;
    ++forward.offset;
  }
  Place backward = at;
  for (std::size_t j = anchor; j-- > 0;) {
    while (backward.offset == 0) {
      if (backward.segment == 0) return false;
      --backward.segment;
      backward.offset = segments_[backward.segment].count;
    }
    --backward.offset;
    if (segments_[backward.segment].lines[backward.offset] != old_lines[j]) return false;
  }
  start = backward;
  return true;
}

// Removes `removed` lines from `start` on and puts `new_lines` in their place.
void LineEditor::replace(Place start, std::size_t removed,
                         const std::vector<std::string>& new_lines) {
  std::vector<Segment> pieces;
  if (start.segment < segments_.size() && start.offset > 0) {
    Segment head = segments_[start.segment];
    head.count = start.offset;
    pieces.push_back(head);
  }
  if (!new_lines.empty()) pieces.push_back(insert_lines(new_lines));

  // Find where the removed lines end: `last` is one past the last segment
  // they touch, and the tail of the segment before it stays.
  std::size_t last = start.segment;
  std::size_t offset = start.offset;
  std::size_t left = removed;
  while (last < segments_.size()) {
    const std::size_t available = segments_[last].count - offset;
    if (left < available) {
      Segment tail = segments_[last];
      tail.lines += offset + left;
      if (tail.ids != nullptr) tail.ids += offset + left;
      if (tail.origin != kInserted) tail.origin += offset + left;
      tail.count = available - left;
      pieces.push_back(tail);
      ++last;
      break;
    }
    left -= available;
    offset = 0;
    ++last;
    if (left == 0) break;
  }
  const auto first = segments_.begin() + static_cast<std::ptrdiff_t>(start.segment);
  segments_.erase(first, segments_.begin() + static_cast<std::ptrdiff_t>(last));
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(start.segment), pieces.begin(),
                   pieces.end());
  line_count_ = line_count_ - removed + new_lines.size();
}

LineEditor::Segment LineEditor::insert_lines(const std::vector<std::string>& new_lines) {
  Inserted& block = inserted_.emplace_back();
  block.lines.reserve(new_lines.size());
  block.ids.reserve(new_lines.size());
  for (const std::string& line : new_lines) {
    block.lines.emplace_back(line);
    block.ids.push_back(wanted_.find(line));
  }
  return Segment{block.lines.data(), block.ids.data(), new_lines.size(), kInserted};
}

std::string LineEditor::join() const {
  std::size_t bytes = line_count_ > 0 ? line_count_ - 1 : 0;
  for (const Segment& run : segments_)
    for (std::size_t offset = 0; offset < run.count; ++offset) bytes += run.lines[offset].size();
  std::string text;
  text.reserve(bytes);
  bool first = true;
  for (const Segment& run : segments_) {
    for (std::size_t offset = 0; offset < run.count; ++offset) {
      if (!first) text.push_back('\n');
      first = false;
      text.append(run.lines[offset]);
    }
  }
  return text;
}

}  // namespace tavolen::apply_patch
