#include "apply-patch/line_editor.h"

#include <algorithm>

namespace tavolen::apply_patch {
namespace {

// The old line a hunk is looked for by: the longest, as long lines are the
// least likely to repeat (blank lines and lone braces are the most).
std::size_t pick_anchor(const std::vector<std::string>& old_lines) {
  std::size_t anchor = 0;
  for (std::size_t j = 1; j < old_lines.size(); ++j)
    if (old_lines[j].size() > old_lines[anchor].size()) anchor = j;
  return anchor;
}

}  // namespace

LineEditor::LineEditor(const std::vector<std::string_view>& lines, const std::vector<Hunk>& hunks)
    : hunks_(hunks),
      wanted_(hunks.size()),
      file_line_count_(lines.size()),
      line_count_(lines.size()) {
  anchors_.reserve(hunks.size());
  for (const Hunk& hunk : hunks) {
    const std::size_t anchor = hunk.old_lines.empty() ? 0 : pick_anchor(hunk.old_lines);
    anchors_.push_back(hunk.old_lines.empty()
                           ? Anchor{0, -1}
                           : Anchor{anchor, wanted_.add(hunk.old_lines[anchor])});
  }
  positions_.resize(wanted_.size());
  inserted_uses_.resize(wanted_.size());
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::int32_t id = wanted_.find(lines[index]);
    if (id >= 0) positions_[static_cast<std::size_t>(id)].push_back(index);
    // Every line but the last has its line break right behind it.
    if (index + 1 < lines.size() && lines[index].data()[lines[index].size()] != '\n')
      plain_line_breaks_ = false;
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
  if (!find_first(hunk.old_lines, anchors_[index], start)) return false;
  replace(start, hunk.old_lines.size(), hunk.new_lines);
  return true;
}

// Looks at the occurrences of the hunk's anchor line in list order and
// checks the whole run around each; the first run that matches starts at the
// smallest index, because the anchor's offset in the run is fixed.
bool LineEditor::find_first(const std::vector<std::string>& old_lines, Anchor anchor,
                            Place& start) const {
  if (old_lines.size() > line_count_) return false;
  const auto id = static_cast<std::size_t>(anchor.id);
  if (inserted_uses_[id] == 0)
    return find_in_file_lines(old_lines, anchor.offset, positions_[id], start);
  return find_anywhere(old_lines, anchor.offset, anchor.id, start);
}

// The anchor occurs only among the file's own lines: each of its positions
// that is still in the list is found by its key.
bool LineEditor::find_in_file_lines(const std::vector<std::string>& old_lines, std::size_t anchor,
                                    const std::vector<std::size_t>& positions, Place& start) const {
  for (const std::size_t position : positions) {
    const auto after =
        std::upper_bound(segments_.begin(), segments_.end(), position,
                         [](std::size_t value, const Segment& run) { return value < run.key; });
    if (after == segments_.begin()) continue;
    // Any run holding the line is the last one keyed at or before it; an
    // inserted run there means an earlier hunk removed the line.
    const Segment& run = *(after - 1);
    if (run.inserted() || position >= run.key + run.count) continue;
    const Place at{static_cast<std::size_t>(after - 1 - segments_.begin()), position - run.key};
    if (match_around(old_lines, anchor, at, start)) return true;
  }
  return false;
}

// The anchor also occurs among inserted lines: walk the whole list.
bool LineEditor::find_anywhere(const std::vector<std::string>& old_lines, std::size_t anchor,
                               std::int32_t anchor_id, Place& start) const {
  const std::vector<std::size_t>& positions = positions_[static_cast<std::size_t>(anchor_id)];
  auto next = positions.begin();
  for (std::size_t segment = 0; segment < segments_.size(); ++segment) {
    const Segment& run = segments_[segment];
    if (run.inserted()) {
      for (std::size_t offset = 0; offset < run.count; ++offset)
        if (run.ids[offset] == anchor_id &&
            match_around(old_lines, anchor, Place{segment, offset}, start))
          return true;
      continue;
    }
    // Occurrences before this run were removed by earlier hunks.
    next = std::lower_bound(next, positions.end(), run.key);
    for (; next != positions.end() && *next < run.key + run.count; ++next)
      if (match_around(old_lines, anchor, Place{segment, *next - run.key}, start)) return true;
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
  std::vector<Segment> replacement;
  if (start.offset > 0) {
    Segment head = segments_[start.segment];
    head.count = start.offset;
    replacement.push_back(head);
  }
  // `last` ends up one past the last run the removed lines touch; what is
  // left of that run after them is its tail.
  std::size_t last = start.segment;
  std::size_t offset = start.offset;
  std::optional<Segment> tail;
  for (std::size_t left = removed; left > 0; ++last, offset = 0) {
    const Segment& run = segments_[last];
    const std::size_t taken = std::min(left, run.count - offset);
    forget_inserted(run, offset, taken);
    left -= taken;
    const std::size_t kept_from = offset + taken;
    if (kept_from < run.count) {
      tail = run;
      tail->lines += kept_from;
      if (tail->inserted())
        tail->ids += kept_from;
      else
        tail->key += kept_from;
      tail->count -= kept_from;
    }
  }
  if (!new_lines.empty()) {
    const std::size_t key = tail                      ? tail->key
                            : last < segments_.size() ? segments_[last].key
                                                      : file_line_count_;
    replacement.push_back(insert_lines(new_lines, key));
  }
  if (tail) replacement.push_back(*tail);
  const auto first = segments_.begin() + static_cast<std::ptrdiff_t>(start.segment);
  segments_.erase(first, segments_.begin() + static_cast<std::ptrdiff_t>(last));
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(start.segment),
                   replacement.begin(), replacement.end());
  line_count_ = line_count_ - removed + new_lines.size();
}

LineEditor::Segment LineEditor::insert_lines(const std::vector<std::string>& new_lines,
                                             std::size_t key) {
  Inserted& block = inserted_.emplace_back();
  block.lines.reserve(new_lines.size());
  block.ids.reserve(new_lines.size());
  for (const std::string& line : new_lines) {
    const std::int32_t id = wanted_.find(line);
    if (id >= 0) ++inserted_uses_[static_cast<std::size_t>(id)];
    block.lines.emplace_back(line);
    block.ids.push_back(id);
  }
  return Segment{block.lines.data(), block.ids.data(), new_lines.size(), key};
}

void LineEditor::forget_inserted(const Segment& run, std::size_t offset, std::size_t count) {
  if (!run.inserted()) return;
  for (std::size_t k = offset; k < offset + count; ++k)
    if (run.ids[k] >= 0) --inserted_uses_[static_cast<std::size_t>(run.ids[k])];
}

std::string LineEditor::join(bool final_line_break) const {
  std::size_t bytes = line_count_ > 0 ? line_count_ - 1 : 0;
  if (final_line_break) ++bytes;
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
  if (final_line_break) text.push_back('\n');
  return text;
}

std::vector<std::string_view> LineEditor::chunks(bool final_line_break) const {
  static constexpr std::string_view kLineBreak = "\n";
  std::vector<std::string_view> chunks;
  bool first = true;
  const auto add_line = [&](std::string_view line) {
    if (!first) chunks.push_back(kLineBreak);
    first = false;
    chunks.push_back(line);
  };
  for (const Segment& run : segments_) {
    if (run.count == 0) continue;
    if (run.inserted() || !plain_line_breaks_) {
      for (std::size_t offset = 0; offset < run.count; ++offset) add_line(run.lines[offset]);
      continue;
    }
    // Untouched file lines with plain breaks lie in the file's text as one
    // stretch, breaks included.
    const char* const stretch = run.lines[0].data();
    const std::string_view last = run.lines[run.count - 1];
    add_line(
        std::string_view(stretch, static_cast<std::size_t>(last.data() + last.size() - stretch)));
  }
  if (final_line_break) chunks.push_back(kLineBreak);
  return chunks;
}

}  // namespace tavolen::apply_patch
