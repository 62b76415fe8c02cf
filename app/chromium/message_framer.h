#pragma once

// The DevTools pipe's framing: each message is one JSON text followed by a
// NUL byte. The framer collects bytes as they are read and hands out whole
// messages; a message that grows past the cap is a protocol error, so a
// peer that never sends the terminator cannot make us buffer without end.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavolen::app::chromium {

inline constexpr std::size_t kMaxDevToolsMessage = std::size_t{64} * 1024 * 1024;

class MessageFramer {
 public:
  explicit MessageFramer(std::size_t max_message = kMaxDevToolsMessage)
      : max_message_(max_message) {}

  // Adds bytes; answers the messages they completed, in order, or an error
  // (Transport) when the message being collected is over the cap (the framer
  // is then spent: the connection must end).
  std::expected<std::vector<std::string>, base::Error> feed(std::string_view bytes);

  // Bytes of an unfinished message.
  std::size_t pending() const { return partial_.size(); }

 private:
  std::size_t max_message_;
  std::string partial_;
};

// The message as it goes on the pipe: the text and its terminator.
std::string frame_message(std::string_view json_text);

}  // namespace tavolen::app::chromium
