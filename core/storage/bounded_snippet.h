#pragma once

#include <expected>

#include "core/error.h"

struct sqlite3;

namespace tavolen::core::storage {

// The name of the full-text snippet function `register_bounded_snippet`
// adds: called as FTS5's own snippet() is (table, column, opening and
// closing marks, ellipsis, tokens at most), it gives the same text.
inline constexpr const char* kBoundedSnippet = "bounded_snippet";

// Registers the bounded snippet with the connection's full-text engine.
//
// FTS5's own snippet() weighs every window of a document against every
// match in it, so its cost grows with the square of the matches: a 2 MB
// document full of a common word takes it minutes, and nothing can stop it
// once it runs. This one picks the same window by sliding over the matches
// in order (each enters and leaves the window once), stops reading the
// document after the chosen window, and gives up with SQLITE_INTERRUPT as
// soon as the connection's read budget is spent (see BudgetedRead).
std::expected<void, Error> register_bounded_snippet(sqlite3* connection);

}  // namespace tavolen::core::storage
