#pragma once

namespace tavolen::app::terminals {

// Whether libvterm reads `code_point` as a combining mark, one it joins to
// the glyph printed before it. The screen model joins such a mark itself
// where libvterm would lose it, and must then take for a mark exactly what
// libvterm takes for one in the same text: libvterm is asked (once for each
// code point) rather than a table of another Unicode version. Thread-safe.
bool emulator_joins_mark(char32_t code_point);

}  // namespace tavolen::app::terminals
