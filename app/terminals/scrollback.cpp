#include "app/terminals/scrollback.h"

#include "base/truncate_chars.h"
#include "base/utf8.h"

namespace tavolen::app::terminals {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// The length of the (well-formed) character at text[at].
std::size_t char_length(std::string_view text, std::size_t at) {
  const std::size_t length = base::utf8_sequence_length(text, at);
  return length == 0 ? 1 : length;
}

// Where an operating-system command that starts at `at` (after ESC ]) ends:
// after its BEL, or after the ESC that cuts it short and the character that
// follows that ESC; the end of the text when neither comes.
std::size_t end_of_osc(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (text[at] == kBel) return at + 1;
    if (text[at] == kEsc) {
      ++at;
      return at < text.size() ? at + char_length(text, at) : at;
    }
    at += char_length(text, at);
  }
  return at;
}

// Where a control sequence that starts at `at` (after ESC [) ends: after
// its first character from @ to ~, else at the end of the text.
std::size_t end_of_csi(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (c >= 0x40 && c <= 0x7e) return at + 1;
    at += char_length(text, at);
  }
  return at;
}

}  // namespace

std::string clean_terminal_output(std::string_view chunk) {
  const std::string decoded = base::to_lossy_utf8(chunk);
  const std::string_view text(decoded);
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == kEsc) {
      ++at;
      if (at >= text.size()) break;
      if (text[at] == ']') {
        at = end_of_osc(text, at + 1);
      } else if (text[at] == '[') {
        at = end_of_csi(text, at + 1);
      } else {
        at += char_length(text, at);
      }
      continue;
    }
    if (c == '\t' || c == '\n' || c >= 0x20) {
      // Bytes of a multi-byte character are all >= 0x80 and pass whole.
      cleaned.push_back(static_cast<char>(c));
    }
    ++at;
  }
  return cleaned;
}

void Scrollback::append(std::string_view chunk) {
  const std::string cleaned = clean_terminal_output(chunk);
  if (cleaned.empty()) return;
  std::lock_guard lock(mutex_);
  text_ += cleaned;
  if (text_.size() <= limit_) return;
  text_.erase(0, text_.size() - base::last_bytes(text_, limit_).size());
}

std::string Scrollback::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace tavolen::app::terminals
