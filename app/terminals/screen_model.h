#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/terminals/extra_marks.h"
#include "app/terminals/output_filter.h"
#include "app/terminals/row_ring.h"

struct VTerm;
struct VTermState;

namespace tavolen::app::terminals {

struct ScreenCursor {
  int row = 0;
  int col = 0;
  friend bool operator==(const ScreenCursor&, const ScreenCursor&) = default;
};

// Whether a screen model may leave out plain output that would scroll away
// unseen (see `ScreenModel::feed`).
enum class ScrolledOutput { skipped, fed };

// A terminal screen fed with a terminal's output: libvterm's parser and
// state layer (cursor, modes, scroll regions, the alternate screen) over a
// character grid of our own, without scroll-back rows. The grid is ours
// because libvterm's screen layer moves every cell on each scroll and, in
// the version Debian ships, does not report which rows wrapped; here a
// scroll moves row handles only, and a row that wrapped is marked as the
// text continues on the next one. libvterm trusts what it is given, so the
// output reaches it through an `OutputFilter`, and every rectangle and
// position its callbacks name is bounded by the grid before use. Not
// thread-safe: its owner locks it.
class ScreenModel : private FilteredOutput {
 public:
  // Sizes below 1 are raised to 1.
  ScreenModel(int rows, int cols, ScrolledOutput scrolled = ScrolledOutput::skipped);
  ~ScreenModel() override;
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // Feeds output bytes; the parser keeps its state between calls, so a
  // sequence or character split across two calls is still understood.
  // Long runs of plain output (plain_output.h) that scroll on the bottom
  // row of the scroll region are cut short: once the model has seen the run
  // scroll that region line by line, or row by row for text that wraps,
  // from a state that repeats, the lines or rows between that state and the
  // last screenful are left out. The screen, the cursor and every state
  // that later output may depend on are the same as with every byte fed;
  // only the work on rows that scroll away unseen is saved.
  void feed(std::string_view bytes);
  // Gives both the primary and the alternate grid the new size; a scroll
  // region and left and right margins set for the old size are reset to the
  // whole screen (margins kept while their mode is off are reset when a
  // program turns it on again).
  void resize(int rows, int cols);

  // The visible grid of the screen in use as text: rows top to bottom, a
  // cell's character with its combining marks, a wide character once, empty
  // cells as spaces only before a later character of their row, a line feed
  // after every row but one that wrapped, no line feeds at the end.
  std::string render() const;
  // Where the cursor is on the screen in use, counted from 0.
  ScreenCursor cursor() const;
  // Whether a full-screen program has switched to the alternate screen.
  bool alternate_active() const { return alternate_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // How many output bytes were left out as scrolled away unseen.
  std::size_t skipped_bytes() const { return skipped_; }

  // The libvterm state callbacks land here.
  struct Callbacks;

 private:
  // An empty cell (never written, or erased) is all zero. chars holds the
  // character and its first five combining marks, ending at the first 0
  // when shorter; the rare further marks go to the row's extra_marks, up to
  // kMaxCellChars in all, so a program printing marks without end cannot
  // make a cell grow without end. A cell is plain memory: rows are filled,
  // cleared and moved in bulk.
  static constexpr std::size_t kMaxCellChars = 32;
  // DECLRMM: left and right margins may be set.
  static constexpr int kSideMarginsMode = 69;
  struct Cell {
    std::array<char32_t, 6> chars{};
    bool second_half = false;  // the second column of a wide character
  };
  static_assert(std::is_trivially_copyable_v<Cell>);
  struct Row {
    std::vector<Cell> cells;
    ExtraMarks extra_marks;  // a cell's marks past its first five
    bool wrapped = false;    // its text continues on the next row
  };
  using Grid = RowRing<Row>;
  // Where the last glyph stands and ends, while the cursor has not moved
  // away from it: a glyph that then lands at the start of the next row
  // wrapped there.
  struct LastGlyph {
    int row = 0;
    int col = 0;
    int end_col = 0;
    friend bool operator==(const LastGlyph&, const LastGlyph&) = default;
  };
  // The last scroll of whole rows.
  struct Scroll {
    int start_row = 0;
    int end_row = 0;
    int downward = 0;
  };

  // What the filter passes on.
  void text(std::string_view bytes) override;
  void string_text(std::string_view bytes) override { write_to_emulator(bytes); }
  void repeat(int count) override;
  void aligned() override;

  // Bytes straight to libvterm, the cursor then kept on the grid.
  void write_to_emulator(std::string_view bytes);
  // Joins the combining marks from `at` on to the glyph that ended its row
  // while the wrap after it is still pending; gives where they end (`at`
  // when there are none or no such glyph).
  std::size_t join_marks_to_row_end_glyph(std::string_view bytes, std::size_t at);
  // Whether libvterm has the DEC private mode set (asked as a terminal's
  // host would ask it).
  bool dec_mode_set(int mode);
  // Makes the left and right margins the whole width again; the cursor
  // stays where it was.
  void reset_side_margins();

  // Brings a cursor that lies off the grid back onto it.
  void keep_cursor_on_grid();
  // Every byte through the filter and libvterm.
  void feed_exactly(std::string_view bytes) { filter_.feed(bytes, *this); }
  // A run of plain bytes, lines and then rows cut short where that is sound.
  void feed_plain_run(std::string_view run);
  // Feeds the run up to a line feed that leaves the cursor at the start of
  // the scroll region's bottom row, then skips to its last lines; returns
  // how much of the run it has dealt with.
  std::size_t skip_scrolled_lines(std::string_view run);
  // Feeds printable text until a row's worth of it has scrolled the region
  // by exactly one row and brought the cursor back where it was, then skips
  // whole rows' worth up to the last screenful.
  void skip_scrolled_rows(std::string_view text);
  // The height of the scroll region when the line feed just fed, the only
  // scroll since `scrolls_before`, scrolled it by one row with the cursor on
  // its bottom row and left the cursor at the row's start, nothing pending.
  std::optional<int> scrolled_by_line_feed(std::uint64_t scrolls_before) const;

  Grid& grid() { return alternate_ ? alternate_grid_ : primary_grid_; }
  const Grid& grid() const { return alternate_ ? alternate_grid_ : primary_grid_; }
  void clear_row(Row& row, int from_col, int to_col);
  static void clear_cell(Row& row, std::size_t col);
  void resize_grid(Grid& grid, int rows, int cols, int dropped_at_top);

  void put_glyph(const std::uint32_t* chars, int width, int row, int col);
  void move_cursor(int row, int col);
  void erase(int start_row, int end_row, int start_col, int end_col);
  bool scroll_rows(int start_row, int end_row, int start_col, int end_col, int downward,
                   int rightward);
  void move_rect(int dest_row, int dest_col, int src_row, int src_col, int rows, int cols);
  void set_alternate(bool on);
  int on_resize(int rows, int cols);

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  int rows_;
  int cols_;
  bool alternate_ = false;
  Grid primary_grid_;
  Grid alternate_grid_;
  std::optional<LastGlyph> last_glyph_;
  // The characters of the last glyph printed and its width, for a repeat.
  // (A fixed array: it is written for every glyph.)
  std::array<char32_t, kMaxCellChars> last_printed_{};
  std::size_t last_printed_count_ = 0;
  int last_printed_width_ = 0;
  OutputFilter filter_;
  ScrolledOutput scrolled_;
  // Scrolls of whole rows so far, and the last one.
  std::uint64_t scrolls_ = 0;
  Scroll last_scroll_;
  std::size_t skipped_ = 0;
  // Left and right margins of an older size that libvterm keeps while their
  // mode is off, to be reset when it is turned on.
  bool side_margins_stale_ = false;
  // Where libvterm's answers go while the model asks it something.
  std::string* answer_ = nullptr;
};

}  // namespace tavolen::app::terminals
