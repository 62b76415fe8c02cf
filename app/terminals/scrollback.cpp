#include "app/terminals/scrollback.h"

#include <cstdint>

#include "app/terminals/byte_words.h"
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

// Whether a byte of decoded text stays in the scroll-back as it is: tab,
// line feed and everything from U+0020 up (bytes of a multi-byte character
// are all >= 0x80 and pass whole).
bool kept_as_is(char byte) {
  return static_cast<unsigned char>(byte) >= 0x20 || byte == '\t' || byte == '\n';
}

}  // namespace

std::string clean_terminal_output(std::string_view chunk) {
  // Most output is valid UTF-8 already and is then cleaned without a copy.
  std::string decoded;
  std::string_view text = chunk;
  if (!base::is_valid_utf8(chunk)) {
    decoded = base::to_lossy_utf8(chunk);
    text = decoded;
  }
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    for (;;) {
      while (end + sizeof(std::uint64_t) <= text.size() &&
             !has_control_byte(word_at(text.data() + end))) {
        end += sizeof(std::uint64_t);
      }
      if (end >= text.size() || !kept_as_is(text[end])) break;
      ++end;
    }
    cleaned.append(text.substr(at, end - at));
    at = end;
    if (at >= text.size()) break;
    if (text[at] != kEsc) {
      ++at;  // any other control is dropped
      continue;
    }
    ++at;
    if (at >= text.size()) break;
    if (text[at] == ']') {
      at = end_of_osc(text, at + 1);
    } else if (text[at] == '[') {
      at = end_of_csi(text, at + 1);
    } else {
      at += char_length(text, at);
    }
  }
  return cleaned;
}

void Scrollback::append(std::string_view chunk) {
  const std::string cleaned = clean_terminal_output(chunk);
  if (cleaned.empty()) return;
  std::lock_guard lock(mutex_);
  text_ += cleaned;
  // Cut only once twice the limit has piled up: cutting on every append
  // would move the whole buffer for every read of a busy terminal. Its
  // readers see only the newest `limit_` bytes, the same as if every append
  // had cut, since each cut falls on a character boundary.
  if (text_.size() <= 2 * limit_) return;
  text_.erase(0, text_.size() - base::last_bytes(text_, limit_).size());
}

std::string Scrollback::text() const {
  std::lock_guard lock(mutex_);
  return std::string(base::last_bytes(text_, limit_));
}

}  // namespace tavolen::app::terminals
