#include "app/terminals/screen_model.h"

#include <vterm.h>

#include <algorithm>
#include <limits>
#include <span>

#include "app/terminals/emulator_marks.h"
#include "app/terminals/plain_output.h"
#include "base/utf8.h"

namespace tavolen::app::terminals {

namespace {

int at_least_one(int size) { return std::max(size, 1); }

// libvterm starts a new run of printed text after each of these.
bool ends_a_text_run(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7f;
}

// "CSI ? ... h": the program sets DEC private modes.
bool sets_dec_modes(std::string_view bytes) {
  return bytes.size() > 3 && bytes.starts_with("\x1b[?") && bytes.back() == 'h';
}

std::string cursor_position(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
}

}  // namespace

struct ScreenModel::Callbacks {
  static ScreenModel& of(void* user) { return *static_cast<ScreenModel*>(user); }

  // Answers the terminal would send (cursor reports, device attributes) are
  // the page's terminal's to send; the model keeps them only while it asks
  // libvterm something itself.
  static void output(const char* bytes, size_t length, void* user) {
    if (std::string* answer = of(user).answer_) answer->append(bytes, length);
  }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    of(user).put_glyph(info->chars, info->width, pos.row, pos.col);
    return 1;
  }
  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    of(user).move_cursor(pos.row, pos.col);
    return 1;
  }
  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    return of(user).scroll_rows(rect.start_row, rect.end_row, rect.start_col, rect.end_col,
                                downward, rightward)
               ? 1
               : 0;
  }
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    of(user).move_rect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                       src.end_row - src.start_row, src.end_col - src.start_col);
    return 1;
  }
  static int erase(VTermRect rect, int, void* user) {
    of(user).erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col);
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) of(user).set_alternate(value->boolean != 0);
    return 1;
  }
  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    delta->row = of(user).on_resize(rows, cols);
    return 1;
  }
};

namespace {

const VTermStateCallbacks kStateCallbacks = {
    .putglyph = ScreenModel::Callbacks::putglyph,
    .movecursor = ScreenModel::Callbacks::movecursor,
    .scrollrect = ScreenModel::Callbacks::scrollrect,
    .moverect = ScreenModel::Callbacks::moverect,
    .erase = ScreenModel::Callbacks::erase,
    .initpen = nullptr,
    .setpenattr = nullptr,
    .settermprop = ScreenModel::Callbacks::settermprop,
    .bell = nullptr,
    .resize = ScreenModel::Callbacks::resize,
    .setlineinfo = nullptr,
};

}  // namespace

ScreenModel::ScreenModel(int rows, int cols, ScrolledOutput scrolled)
    : rows_(at_least_one(rows)), cols_(at_least_one(cols)), scrolled_(scrolled) {
  resize_grid(primary_grid_, rows_, cols_, 0);
  resize_grid(alternate_grid_, rows_, cols_, 0);
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, Callbacks::output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &kStateCallbacks, this);
  vterm_state_reset(state_, 1);
}

ScreenModel::~ScreenModel() { vterm_free(vt_); }

void ScreenModel::feed(std::string_view bytes) {
  if (scrolled_ == ScrolledOutput::fed) {
    feed_exactly(bytes);
    return;
  }
  // Shorter runs cannot hold more lines than the screen shows.
  const auto shortest = 2 * (static_cast<std::size_t>(rows_) + 2);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ByteRange run = find_plain_run(bytes, at, shortest);
    feed_exactly(bytes.substr(at, run.begin - at));
    if (run.size() == 0) return;
    feed_plain_run(bytes.substr(run.begin, run.size()));
    at = run.end;
  }
}

void ScreenModel::feed_plain_run(std::string_view run) {
  std::size_t at = skip_scrolled_lines(run);
  // Text that wraps from row to row, perhaps in the lines kept.
  const auto shortest = (static_cast<std::size_t>(rows_) + 2) * static_cast<std::size_t>(cols_);
  while (at < run.size()) {
    const ByteRange text = find_printable_run(run, at, shortest);
    feed_exactly(run.substr(at, text.begin - at));
    if (text.size() == 0) return;
    skip_scrolled_rows(run.substr(text.begin, text.size()));
    at = text.end;
  }
}

std::size_t ScreenModel::skip_scrolled_lines(std::string_view run) {
  const auto rows = static_cast<std::size_t>(rows_);
  if (run.find("\r\n") == std::string_view::npos) return 0;
  // The line feeds from `at` on.
  auto line_feeds = static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
  std::size_t at = 0;
  for (;;) {
    const std::size_t line_end = run.find("\r\n", at);
    if (line_end == std::string_view::npos) return at;
    line_feeds -= static_cast<std::size_t>(
        std::count(run.begin() + static_cast<std::ptrdiff_t>(at),
                   run.begin() + static_cast<std::ptrdiff_t>(line_end + 2), '\n'));
    // After this line a screenful must follow, and one line more to leave
    // out.
    if (line_feeds < rows + 1) return at;
    feed_exactly(run.substr(at, line_end + 1 - at));
    const std::uint64_t scrolls = scrolls_;
    feed_exactly(run.substr(line_end + 1, 1));
    at = line_end + 2;
    const auto height = scrolled_by_line_feed(scrolls);
    if (!height) continue;
    // Each line feed from here on scrolls the region, and the state after
    // each carriage return and line feed is the one just seen; the region's
    // rows are all new after `height` of them.
    const std::size_t kept = start_of_last_lines(run, at, static_cast<std::size_t>(*height));
    if (kept == std::string_view::npos) return at;
    skipped_ += kept - at;
    return kept;
  }
}

std::optional<int> ScreenModel::scrolled_by_line_feed(std::uint64_t scrolls_before) const {
  // With a single column the cursor resting after a glyph is at the row's
  // start too, and a wrap could still be marked.
  if (scrolls_ != scrolls_before + 1 || cols_ < 2 || last_glyph_ || !filter_.at_ground()) {
    return std::nullopt;
  }
  const ScreenCursor at = cursor();
  if (at.col != 0 || last_scroll_.downward != 1 || last_scroll_.end_row != at.row + 1) {
    return std::nullopt;
  }
  return last_scroll_.end_row - last_scroll_.start_row;
}

void ScreenModel::skip_scrolled_rows(std::string_view text) {
  const auto period = static_cast<std::size_t>(cols_);
  const auto rows = static_cast<std::size_t>(rows_);
  std::size_t at = 0;
  // Room to watch one row's worth, leave out one and keep a screenful.
  while (text.size() - at >= (rows + 2) * period) {
    // Where the last glyph ended stands for a wrap pending in the last
    // column too: the cursor rests there after a glyph that filled the row.
    const ScreenCursor start = cursor();
    const std::optional<LastGlyph> glyph = last_glyph_;
    const std::uint64_t scrolls = scrolls_;
    feed_exactly(text.substr(at, period));
    at += period;
    const bool repeats = glyph && last_glyph_ == glyph && cursor() == start &&
                         scrolls_ == scrolls + 1 && last_scroll_.downward == 1 &&
                         last_scroll_.end_row == start.row + 1 && filter_.at_ground();
    if (!repeats) continue;
    // Every further row's worth does the same: one scroll, the cursor back
    // where it was. The region's rows are all new after `height` of them.
    const auto height = static_cast<std::size_t>(last_scroll_.end_row - last_scroll_.start_row);
    const std::size_t left_out = (text.size() - at - height * period) / period * period;
    skipped_ += left_out;
    at += left_out;
    break;
  }
  feed_exactly(text.substr(at));
}

void ScreenModel::text(std::string_view bytes) {
  // libvterm joins a combining mark that opens a run of text (at the start
  // of a write or after a control) to the glyph before it only when the
  // cursor has moved past that glyph. After a glyph that ended its row the
  // cursor stays on it with the wrap pending, and libvterm would print the
  // mark alone on the next row: the model joins such marks itself, so a
  // mark stays with its glyph however the output was split.
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) continue;
    if (at > 0 && !ends_a_text_run(bytes[at - 1])) continue;
    write_to_emulator(bytes.substr(written, at - written));
    written = at;
    const std::size_t end = join_marks_to_row_end_glyph(bytes, at);
    if (end > at) {
      written = end;
      at = end - 1;
    }
  }
  write_to_emulator(bytes.substr(written));
  if (side_margins_stale_ && sets_dec_modes(bytes) && dec_mode_set(kSideMarginsMode)) {
    reset_side_margins();
  }
}

void ScreenModel::write_to_emulator(std::string_view bytes) {
  if (bytes.empty()) return;
  vterm_input_write(vt_, bytes.data(), bytes.size());
  keep_cursor_on_grid();
}

std::size_t ScreenModel::join_marks_to_row_end_glyph(std::string_view bytes, std::size_t at) {
  if (!last_glyph_ || last_glyph_->end_col < cols_ ||
      cursor() != ScreenCursor{last_glyph_->row, last_glyph_->col}) {
    return at;
  }
  Row& line = grid()[static_cast<std::size_t>(last_glyph_->row)];
  const int col = last_glyph_->col;
  Cell& cell = line.cells[static_cast<std::size_t>(col)];
  if (cell.chars[0] == 0) return at;
  std::size_t in_cell = 0;
  while (in_cell < cell.chars.size() && cell.chars[in_cell] != 0) ++in_cell;
  std::vector<char32_t> extra(line.extra_marks.at(col).begin(), line.extra_marks.at(col).end());
  std::size_t end = at;
  while (end < bytes.size()) {
    const base::Utf8Step step = base::utf8_decode_at(bytes, end);
    if (step.code_point < 0 || !emulator_joins_mark(static_cast<char32_t>(step.code_point))) break;
    end += step.length;
    const auto mark = static_cast<char32_t>(step.code_point);
    // As many marks as a glyph printed with them would keep.
    if (in_cell + extra.size() >= kMaxCellChars) continue;
    if (in_cell < cell.chars.size()) {
      cell.chars[in_cell++] = mark;
      if (in_cell < cell.chars.size()) cell.chars[in_cell] = 0;
    } else {
      extra.push_back(mark);
    }
    if (last_printed_count_ < kMaxCellChars) last_printed_[last_printed_count_++] = mark;
  }
  if (!extra.empty()) line.extra_marks.set(col, extra);
  return end;
}

void ScreenModel::keep_cursor_on_grid() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  if (pos.row < rows_ && pos.col < cols_) return;
  // libvterm restores a cursor saved on a larger screen where it was, below
  // or right of the grid, and then reads and writes past its rows; moved
  // up and left by as much, it is back on the grid's edge.
  std::string back;
  if (pos.row >= rows_) back += "\x1b[" + std::to_string(pos.row - rows_ + 1) + 'A';
  if (pos.col >= cols_) back += "\x1b[" + std::to_string(pos.col - cols_ + 1) + 'D';
  vterm_input_write(vt_, back.data(), back.size());
}

void ScreenModel::repeat(int count) {
  if (last_printed_width_ < 1) return;
  // A repeat stops at the end of the row.
  const int room = (cols_ - cursor().col) / last_printed_width_;
  std::string glyph;
  for (std::size_t i = 0; i < last_printed_count_; ++i) base::append_utf8(glyph, last_printed_[i]);
  std::string repeated;
  for (int i = 0; i < std::min(count, room); ++i) repeated += glyph;
  text(repeated);
}

void ScreenModel::aligned() {
  // The pattern fills each row by itself: none of them wraps.
  for (Row& row : grid().in_order()) row.wrapped = false;
  last_glyph_.reset();
}

void ScreenModel::resize(int rows, int cols) {
  rows = at_least_one(rows);
  cols = at_least_one(cols);
  if (rows == rows_ && cols == cols_) return;
  vterm_set_size(vt_, rows, cols);
  // libvterm keeps the scroll region of the old size and scrolls outside
  // the grid with it, so the region becomes the whole screen (as a terminal
  // does when it is resized) and the cursor stays where it was.
  // The same for left and right margins: libvterm keeps them past the new
  // width and then moves and erases beyond its rows. While their mode is
  // off they are kept unused, and setting them would save the cursor
  // instead, so they are reset once a program turns the mode on again.
  const ScreenCursor at = cursor();
  filter_.end_string();
  write_to_emulator("\x1b[r");
  if (dec_mode_set(kSideMarginsMode)) {
    write_to_emulator("\x1b[s");
  } else {
    side_margins_stale_ = true;
  }
  write_to_emulator(cursor_position(at.row, at.col));
}

bool ScreenModel::dec_mode_set(int mode) {
  std::string answer;
  answer_ = &answer;
  write_to_emulator("\x1b[?" + std::to_string(mode) + "$p");
  answer_ = nullptr;
  // "CSI ? mode ; 1 $ y" when it is set, "; 3" when it is set for good.
  const std::string prefix = "\x1b[?" + std::to_string(mode) + ';';
  return answer == prefix + "1$y" || answer == prefix + "3$y";
}

void ScreenModel::reset_side_margins() {
  side_margins_stale_ = false;
  // Setting the margins moves the cursor home: to the top of the scroll
  // region in origin mode, which is where a position is counted from.
  const ScreenCursor at = cursor();
  write_to_emulator("\x1b[s");
  const ScreenCursor home = cursor();
  write_to_emulator(cursor_position(at.row - home.row, at.col - home.col));
}

ScreenCursor ScreenModel::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

std::string ScreenModel::render() const {
  std::string text;
  const Grid& rows = grid();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::size_t blanks = 0;
    const Row& row = rows[r];
    for (std::size_t col = 0; col < row.cells.size(); ++col) {
      const Cell& cell = row.cells[col];
      if (cell.second_half) continue;
      if (cell.chars[0] == 0) {
        ++blanks;
        continue;
      }
      text.append(blanks, ' ');
      blanks = 0;
      for (const char32_t c : cell.chars) {
        if (c == 0) break;
        base::append_utf8(text, c);
      }
      if (!row.extra_marks.empty()) {
        for (const char32_t c : row.extra_marks.at(static_cast<int>(col)))
          base::append_utf8(text, c);
      }
    }
    if (!rows[r].wrapped || r + 1 == rows.size()) text.push_back('\n');
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void ScreenModel::clear_row(Row& row, int from_col, int to_col) {
  std::fill(row.cells.begin() + from_col, row.cells.begin() + to_col, Cell{});
  if (!row.extra_marks.empty()) row.extra_marks.clear(from_col, to_col);
  if (to_col >= cols_) row.wrapped = false;
}

void ScreenModel::clear_cell(Row& row, std::size_t col) {
  row.cells[col] = Cell{};
  if (!row.extra_marks.empty())
    row.extra_marks.clear(static_cast<int>(col), static_cast<int>(col) + 1);
}

void ScreenModel::resize_grid(Grid& grid, int new_rows, int new_cols, int dropped_at_top) {
  std::vector<Row>& rows = grid.in_order();
  if (dropped_at_top > 0) rows.erase(rows.begin(), rows.begin() + dropped_at_top);
  rows.resize(static_cast<std::size_t>(new_rows));
  for (Row& row : rows) {
    if (static_cast<int>(row.cells.size()) != new_cols) {
      // Rows of another width no longer continue where they did.
      row.wrapped = false;
      row.cells.resize(static_cast<std::size_t>(new_cols));
      row.extra_marks.clear(new_cols, std::numeric_limits<int>::max());
    }
  }
}

void ScreenModel::put_glyph(const std::uint32_t* chars, int width, int row, int col) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  Grid& rows = grid();
  if (col == 0 && last_glyph_ && last_glyph_->row + 1 == row &&
      last_glyph_->end_col + std::max(width, 1) > cols_) {
    rows[static_cast<std::size_t>(last_glyph_->row)].wrapped = true;
  }
  Row& line = rows[static_cast<std::size_t>(row)];
  const auto at = static_cast<std::size_t>(col);
  // A glyph over half of a wide character erases the other half.
  if (line.cells[at].second_half && at > 0) clear_cell(line, at - 1);
  if (width != 2 && at + 1 < line.cells.size() && line.cells[at + 1].second_half) {
    clear_cell(line, at + 1);
  }
  Cell& cell = line.cells[at];
  std::size_t i = 0;
  for (; i < cell.chars.size() && chars[i] != 0; ++i) cell.chars[i] = chars[i];
  if (i < cell.chars.size()) cell.chars[i] = 0;
  // Marks past the cell's room go beside the row, and a cell written
  // afresh drops what it had there.
  if (i == cell.chars.size() && chars[i] != 0) {
    std::array<char32_t, kMaxCellChars> extra;
    std::size_t extra_count = 0;
    for (; i < kMaxCellChars && chars[i] != 0; ++i) extra[extra_count++] = chars[i];
    line.extra_marks.set(col, std::span<const char32_t>(extra.data(), extra_count));
  } else if (!line.extra_marks.empty()) {
    line.extra_marks.clear(col, col + 1);
  }
  cell.second_half = false;
  if (width == 2 && at + 1 < line.cells.size()) {
    clear_cell(line, at + 1);
    line.cells[at + 1].second_half = true;
  }
  std::copy(chars, chars + i, last_printed_.begin());
  last_printed_count_ = i;
  last_printed_width_ = width;
  // A glyph in the last column decides afresh whether the row wraps.
  if (col + std::max(width, 1) >= cols_) line.wrapped = false;
  last_glyph_ = LastGlyph{row, col, col + std::max(width, 1)};
}

void ScreenModel::move_cursor(int row, int col) {
  // Only the cursor resting after the last glyph keeps a wrap possible:
  // after a glyph that ended its row (a wide one in the last two columns
  // too) libvterm leaves it on the glyph's first column.
  if (!last_glyph_) return;
  const int resting = last_glyph_->end_col < cols_ ? last_glyph_->end_col : last_glyph_->col;
  if (row != last_glyph_->row || col != resting) last_glyph_.reset();
}

void ScreenModel::erase(int start_row, int end_row, int start_col, int end_col) {
  // Each edge is bounded by the grid on both sides: a rectangle may lie
  // wholly beyond it (margins past the width).
  start_col = std::clamp(start_col, 0, cols_);
  end_col = std::clamp(end_col, 0, cols_);
  if (start_col >= end_col) return;
  Grid& rows = grid();
  for (int r = std::max(start_row, 0); r < std::min(end_row, rows_); ++r) {
    clear_row(rows[static_cast<std::size_t>(r)], start_col, end_col);
  }
}

bool ScreenModel::scroll_rows(int start_row, int end_row, int start_col, int end_col, int downward,
                              int rightward) {
  // Whole-width vertical scrolls move row handles; anything else goes
  // through libvterm's generic move and erase.
  if (rightward != 0 || start_col != 0 || end_col != cols_ || downward == 0) return false;
  start_row = std::max(start_row, 0);
  end_row = std::min(end_row, rows_);
  const int height = end_row - start_row;
  if (height <= 0) return true;
  Grid& rows = grid();
  const int shift = std::min(std::abs(downward), height);
  ++scrolls_;
  last_scroll_ = Scroll{start_row, end_row, downward};
  if (height == rows_) {
    // The whole screen: the ring turns, and the rows it brings in are
    // cleared.
    if (downward > 0) {
      rows.rotate_up(static_cast<std::size_t>(shift));
      for (int r = end_row - shift; r < end_row; ++r) clear_row(rows[r], 0, cols_);
    } else {
      rows.rotate_down(static_cast<std::size_t>(shift));
      for (int r = start_row; r < start_row + shift; ++r) clear_row(rows[r], 0, cols_);
    }
  } else {
    std::vector<Row>& ordered = rows.in_order();
    const auto first = ordered.begin() + start_row;
    const auto last = ordered.begin() + end_row;
    if (downward > 0) {
      std::rotate(first, first + shift, last);
      for (int r = end_row - shift; r < end_row; ++r) clear_row(ordered[r], 0, cols_);
    } else {
      std::rotate(first, last - shift, last);
      for (int r = start_row; r < start_row + shift; ++r) clear_row(ordered[r], 0, cols_);
    }
  }
  if (last_glyph_ && last_glyph_->row >= start_row && last_glyph_->row < end_row) {
    last_glyph_->row -= downward;
    if (last_glyph_->row < start_row || last_glyph_->row >= end_row) last_glyph_.reset();
  }
  return true;
}

void ScreenModel::move_rect(int dest_row, int dest_col, int src_row, int src_col, int rows,
                            int cols) {
  // Only the part of the rectangle whose source and destination both lie
  // on the grid moves.
  const int first_col = std::max({0, -src_col, -dest_col});
  const int end_col = std::min({cols, cols_ - src_col, cols_ - dest_col});
  const int first_row = std::max({0, -src_row, -dest_row});
  const int end_row = std::min({rows, rows_ - src_row, rows_ - dest_row});
  if (first_col >= end_col || first_row >= end_row) return;
  Grid& grid_rows = grid();
  // Everything is read before anything is written: source and destination
  // may overlap.
  struct MovedRow {
    std::vector<Cell> cells;
    ExtraMarks extra_marks;
  };
  std::vector<MovedRow> moved;
  moved.reserve(static_cast<std::size_t>(end_row - first_row));
  for (int r = first_row; r < end_row; ++r) {
    const int source = src_row + r;
    const Row& row = grid_rows[static_cast<std::size_t>(source)];
    const int from = src_col + first_col;
    const int to = src_col + end_col;
    moved.push_back(MovedRow{{row.cells.begin() + from, row.cells.begin() + to},
                             row.extra_marks.shifted(from, to, dest_col - src_col)});
  }
  for (int r = first_row; r < end_row; ++r) {
    const int destination = dest_row + r;
    Row& row = grid_rows[static_cast<std::size_t>(destination)];
    const MovedRow& from = moved[static_cast<std::size_t>(r - first_row)];
    const int at = dest_col + first_col;
    std::copy(from.cells.begin(), from.cells.end(), row.cells.begin() + at);
    if (!row.extra_marks.empty()) row.extra_marks.clear(at, dest_col + end_col);
    row.extra_marks.merge(from.extra_marks);
  }
}

void ScreenModel::set_alternate(bool on) {
  if (on == alternate_) return;
  alternate_ = on;
  last_glyph_.reset();
  // A full-screen program starts on a clean alternate screen.
  if (on) {
    for (Row& row : alternate_grid_.in_order()) clear_row(row, 0, cols_);
  }
}

int ScreenModel::on_resize(int rows, int cols) {
  // Keep the cursor's row on the primary screen by dropping rows from the
  // top when the screen gets shorter.
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  // A cursor restored from a save made on a taller screen may lie below
  // the grid: no more rows are dropped than the grid has.
  const int dropped = alternate_ ? 0 : std::clamp(pos.row - (rows - 1), 0, rows_);
  resize_grid(primary_grid_, rows, cols, dropped);
  resize_grid(alternate_grid_, rows, cols, 0);
  rows_ = rows;
  cols_ = cols;
  last_glyph_.reset();
  return -dropped;
}

}  // namespace tavolen::app::terminals
