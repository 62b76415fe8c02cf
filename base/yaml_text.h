#pragma once

#include <string>
#include <string_view>

namespace YAML {
class Emitter;
}

namespace tavolen::base {

// True when the text, written as a plain YAML scalar, would be read back as
// something other than that same text: a null, a boolean (also the older
// yes/no/on/off words), a number or a number-like word (also the older forms
// with "_", ":" or a base prefix), or a text opening with a document marker.
bool plain_scalar_changes_meaning(std::string_view text);

// True when the text holds a character that a reader splitting lines by
// itself could take for a line's end or drop: a C0 control, DEL, NEL (U+0085),
// or the line and paragraph separators U+2028 and U+2029.
bool has_line_hazard(std::string_view text);

// Writes the text as one YAML scalar that every reader gets back unchanged:
// the emitter chooses plain or quoted style for texts with ": ", "#", quotes,
// line breaks or edge blanks, and texts that would read as another type are
// always double-quoted. A text with a line hazard is double-quoted with
// every such character (and every other one outside ASCII) escaped, so each
// value stays on its own line for line readers too.
void emit_text(YAML::Emitter& out, const std::string& text);

}  // namespace tavolen::base
