/*
 * Cuts the DevTools byte stream into messages at each NUL, carrying an unfinished tail in
 * `partial_` from one call to the next, and ends outgoing text with the same NUL.
 */
#include "app/chromium/message_framer.h"

namespace tavolen::app::chromium {

std::expected<std::vector<std::string>, base::Error> MessageFramer::feed(std::string_view bytes) {
  std::vector<std::string> messages;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    const auto take = end == std::string_view::npos ? bytes.size() : end;
    // Checked before appending, so `partial_` stays within the cap; the NUL is not counted. An
    // error also drops the messages this call had completed.
    if (partial_.size() + take > max_message_) {
      partial_.clear();
      return std::unexpected(base::Error::with_text(
          base::Error::Kind::Transport,
          "chromium: DevTools message over " + std::to_string(max_message_) + " bytes"));
    }
    partial_.append(bytes.substr(0, take));
    if (end == std::string_view::npos) break;
    messages.push_back(std::move(partial_));
    // A moved-from string's content is unspecified, so it is emptied explicitly.
    partial_.clear();
    bytes.remove_prefix(end + 1);
  }
  return messages;
}

std::string frame_message(std::string_view json_text) {
  std::string framed(json_text);
  framed.push_back('\0');
  return framed;
}

}  // namespace tavolen::app::chromium
