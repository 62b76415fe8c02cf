// fuzz-library: tavolen_app_terminals
// A terminal's screen model fed what a program may print, with resizes
// between: it never hangs or touches memory outside its grid, its size is
// the one asked for, its cursor stays on the grid and its rendering has no
// more rows than the grid. Beside it a model that feeds every byte (one
// that may leave out what scrolls away unseen is the usual kind) must show
// the same screen and cursor after every step.
//
// Input: the first two bytes pick the rows and columns; then the byte 0xFE
// followed by two bytes resizes, and every other run of bytes is fed whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/terminals/screen_model.h"

namespace {

constexpr std::uint8_t kResize = 0xfe;

int rows_of(std::uint8_t byte) { return 1 + byte % 64; }
int cols_of(std::uint8_t byte) { return 1 + byte % 160; }

using tavolen::app::terminals::ScreenModel;

void check(const ScreenModel& screen, const ScreenModel& every_byte, int rows, int cols) {
  if (screen.rows() != rows || screen.cols() != cols) std::abort();
  const auto cursor = screen.cursor();
  if (cursor.row < 0 || cursor.row >= rows || cursor.col < 0 || cursor.col > cols) std::abort();
  const auto text = screen.render();
  if (std::count(text.begin(), text.end(), '\n') >= rows) std::abort();
  if (text != every_byte.render() || cursor != every_byte.cursor() ||
      screen.alternate_active() != every_byte.alternate_active()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int rows = rows_of(data[0]);
  int cols = cols_of(data[1]);
  ScreenModel screen(rows, cols);
  ScreenModel every_byte(rows, cols, tavolen::app::terminals::ScrolledOutput::fed);
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t at = 0;
  while (at < input.size()) {
    if (static_cast<std::uint8_t>(input[at]) == kResize) {
      if (at + 2 >= input.size()) break;
      rows = rows_of(static_cast<std::uint8_t>(input[at + 1]));
      cols = cols_of(static_cast<std::uint8_t>(input[at + 2]));
      screen.resize(rows, cols);
      every_byte.resize(rows, cols);
      check(screen, every_byte, rows, cols);
      at += 3;
      continue;
    }
    const auto end = std::min(input.find(static_cast<char>(kResize), at), input.size());
    screen.feed(input.substr(at, end - at));
    every_byte.feed(input.substr(at, end - at));
    check(screen, every_byte, rows, cols);
    at = end;
  }
  // What later output finds: a combining mark, a repeat and a wrap joining
  // the last glyph, then a jump to the top.
  constexpr std::string_view kProbe = "\xcc\x81\x1b[3bZ\x1b[HQ";
  screen.feed(kProbe);
  every_byte.feed(kProbe);
  check(screen, every_byte, rows, cols);
  return 0;
}
