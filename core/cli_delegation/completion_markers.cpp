/*
 * Builds the shell line that brackets a command with two printed markers, and reads the command's
 * output and exit status back out of the terminal's text. markers and wrap_command derive their
 * text from the same terminal id, and must keep agreeing once printf has filled in its "%s", or
 * the parser waits for a string the shell does not print. Parsing works backwards: it finds the
 * done marker, checks the status behind it, and only then looks for where the output began.
 */
#include "core/cli_delegation/completion_markers.h"

#include <algorithm>
#include <charconv>

#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::core::cli_delegation {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first run of characters that are not white space, after any white
// space at the start.
std::string_view first_word(std::string_view text) {
  text = base::trim_leading_white_space(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const base::Utf8Step step = base::utf8_decode_at(text, end);
    // A negative code point does not count as white space, so such bytes stay in the word and make
    // it fail as a number.
    if (step.code_point >= 0 && base::is_white_space(static_cast<char32_t>(step.code_point))) {
      break;
    }
    end += step.length;
  }
  return text.substr(0, end);
}

// An optional "+" or "-" followed by decimal digits, within 64 bits.
std::optional<std::int64_t> signed_decimal(std::string_view word) {
  // std::from_chars accepts a leading minus but no plus, so the plus is taken off here. After a
  // plus no minus is allowed: "+-4" leaves "-4" with `sign` 0, and the digit check refuses it.
  const bool plus = word.starts_with('+');
  if (plus) word.remove_prefix(1);
  const std::size_t sign = !plus && word.starts_with('-') ? 1 : 0;
  if (word.size() == sign || !std::all_of(word.begin() + sign, word.end(), is_ascii_digit)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const char* const first = word.data();
  const char* const end = first + word.size();
  const auto [stopped, error] = std::from_chars(first, end, value);
  // Digits alone do not prove that the value fits: 9223372036854775808 passes the check above and
  // is refused here as out of range.
  if (error != std::errc() || stopped != end) return std::nullopt;
  return value;
}

// Where the output starts: after the line that holds the first begin
// marker, at the latest at the done marker; the scroll-back's start when
// the begin marker is gone.
std::size_t output_start(std::string_view scrollback, std::string_view begin_marker,
                         std::size_t done_at) {
  const std::size_t begin = scrollback.find(begin_marker);
  if (begin == std::string_view::npos) return 0;
  const std::size_t after_marker = begin + begin_marker.size();
  const std::size_t line_feed = scrollback.find('\n', after_marker);
  const std::size_t start = line_feed == std::string_view::npos ? after_marker : line_feed + 1;
  // The first begin marker can stand behind the done marker. Without this cap the start would pass
  // done_at, and the caller's unsigned `done_at - start` would wrap around.
  return std::min(start, done_at);
}

}  // namespace

CliMarkers markers(std::uint64_t terminal_id) {
  const std::string id = std::to_string(terminal_id);
  return CliMarkers{"__TAVOLEN_CLI_BEGIN_" + id, "__TAVOLEN_CLI_DONE_" + id};
}

std::string wrap_command(std::string_view command, std::uint64_t terminal_id) {
  const std::string id = std::to_string(terminal_id);
  std::string line = "printf '__TAVOLEN_%s_BEGIN_" + id + "\\n' CLI; ";
  line += command;
  // The line feed in front puts the done marker on a line of its own even when the output ends
  // without one. "$?" has to follow the command directly, as another command in between would
  // replace the status.
  line += "; printf '\\n__TAVOLEN_%s_DONE_" + id + " %d\\n' CLI \"$?\"";
  return line;
}

std::optional<CliCompletion> parse_completion(std::string_view scrollback,
                                              const CliMarkers& markers) {
  std::size_t search_from = 0;
  for (;;) {
    const std::size_t done_at = scrollback.find(markers.done, search_from);
    if (done_at == std::string_view::npos) return std::nullopt;
    const std::size_t after_done = done_at + markers.done.size();
    const auto status = signed_decimal(first_word(scrollback.substr(after_done)));
    if (!status) {
      // The marker passed over stays part of the output, since `done_at` of a later match bounds
      // it.
      search_from = after_done;
      continue;
    }
    const std::size_t start = output_start(scrollback, markers.begin, done_at);
    const auto output = base::trim_white_space(scrollback.substr(start, done_at - start));
    return CliCompletion{std::string(output), *status};
  }
}

}  // namespace tavolen::core::cli_delegation
