#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolen::app::terminals {

// Plain output: printable ASCII, tab, backspace, carriage return and line
// feed. Between them they only print and move the cursor along its row or
// down: once the cursor is on the bottom row of a scroll region, plain
// output keeps it there, and every line feed scrolls that region by one row.
// A terminal that prints more than a screenful of it therefore shows only
// what its last rows printed, which is what lets the screen model leave the
// rest out.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

// The first run of at least `shortest` plain bytes in `bytes` at or after
// `from`; an empty range at the end of `bytes` when there is none.
ByteRange find_plain_run(std::string_view bytes, std::size_t from, std::size_t shortest);

// The same for printable ASCII alone (U+0020 to U+007E): text that only
// prints, wrapping at the end of each row.
ByteRange find_printable_run(std::string_view bytes, std::size_t from, std::size_t shortest);

// In a run of plain bytes: the last position after `from` that directly
// follows a carriage return and line feed, and is followed by at least
// `lines` line feeds and two printable bytes; npos when none is. What a
// screen of that many rows shows after the run comes from there on, and
// the last glyph too: a glyph that took a single shift pending since
// before `from` would be the first one after the position.
std::size_t start_of_last_lines(std::string_view run, std::size_t from, std::size_t lines);

}  // namespace tavolen::app::terminals
