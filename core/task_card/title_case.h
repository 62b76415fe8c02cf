#pragma once

#include <string>
#include <string_view>

// The text operations of task-card titles. Lower-casing is ASCII-only; only
// the first letter of a title word is upper-cased, by Unicode's full mapping.
namespace tavolen::core::task_card {

// The text with A-Z turned into a-z; every other byte as written.
std::string ascii_lowered(std::string_view text);

// A line of a request as a title candidate: trimmed, without its leading run
// of list markers ("*", "-", "." and digits), trimmed again, without any
// "**", and with its white space runs turned into single blanks.
std::string clean_line(std::string_view line);

// One part of a title word. Parts of only A-Z, 0-9 and "." (acronyms,
// versions) stay as written; small words (a, the, of, ...) after the first
// part are lowered; any other part gets its first character upper-cased.
std::string case_title_part(std::string_view part, bool first);

// The cleaned phrase with each blank-separated word, and each "-"-separated
// part of a word, cased by case_title_part.
std::string title_case(std::string_view phrase);

}  // namespace tavolen::core::task_card
