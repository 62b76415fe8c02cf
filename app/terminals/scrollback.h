#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tavolen::app::terminals {

// The most bytes of cleaned text a terminal keeps of its output.
inline constexpr std::size_t kScrollbackLimit = 80'000;

// One chunk of terminal output as plain text: decoded as UTF-8 by itself
// (ill-formed bytes become U+FFFD), with carriage returns, control
// characters and escape sequences (OSC up to BEL or ESC, CSI up to its final
// byte, any other ESC pair) removed; tab and line feed stay. Each chunk is
// cleaned afresh, so a sequence split across two chunks leaves its second
// part in the text.
std::string clean_terminal_output(std::string_view chunk);

// The cleaned text of a terminal's output, its newest `limit` bytes at most
// (cut at a character boundary, so a few fewer may stay). Shared between the
// terminal's reader and the agents' reads, behind its own lock.
class Scrollback {
 public:
  explicit Scrollback(std::size_t limit = kScrollbackLimit) : limit_(limit) {}

  void append(std::string_view chunk);
  std::string text() const;

 private:
  std::size_t limit_;
  mutable std::mutex mutex_;
  // The newest output, up to twice `limit_` bytes before it is cut.
  std::string text_;
};

}  // namespace tavolen::app::terminals
