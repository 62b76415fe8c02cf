#include "core/model_client/sse_parser.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tavolen::core::model_client {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The offset of the first byte that does not begin a well-formed UTF-8
// sequence, or nullopt when the whole text is well-formed.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  // The vectorised check answers the common case, valid text, at memory
  // speed; only faulty text is walked to find where it goes wrong.
  if (simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII are the common case: check eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= size) break;
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const base::Utf8Step step = base::utf8_decode_at(text, i);
    if (step.code_point < 0) return i;
    i += step.length;
  }
  return std::nullopt;
}

// The position of the first CR or LF at or after `from`, or npos. Two memchr
// passes beat a byte-by-byte search for either character.
std::size_t find_line_end(const std::string& buffer, std::size_t from) {
  if (from >= buffer.size()) return std::string::npos;
  const char* begin = buffer.data() + from;
  const std::size_t length = buffer.size() - from;
  const auto* line_feed = static_cast<const char*>(std::memchr(begin, '\n', length));
  const std::size_t limit = line_feed ? static_cast<std::size_t>(line_feed - begin) : length;
  const auto* carriage_return = static_cast<const char*>(std::memchr(begin, '\r', limit));
  const char* end = carriage_return ? carriage_return : line_feed;
  return end ? from + static_cast<std::size_t>(end - begin) : std::string::npos;
}

}  // namespace

std::string SseError::to_string() const {
  switch (kind) {
    case Kind::Utf8:
      return "UTF8 error: " + message;
    case Kind::Parse:
      return "Parse error: " + message;
    case Kind::Transport:
      return "Transport error: " + message;
  }
  return message;
}

void SseParser::feed(std::string_view bytes) {
  if (error_) return;
  buffer_.append(bytes);
}

std::optional<std::expected<SseEvent, SseError>> SseParser::fail(SseError error) {
  error_ = std::move(error);
  buffer_.clear();
  scanned_ = 0;
  return std::unexpected(*error_);
}

std::optional<std::expected<SseEvent, SseError>> SseParser::next() {
  if (error_) return std::unexpected(*error_);

  if (!bom_checked_) {
    const std::string_view head(buffer_);
    if (head.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(head)) {
      return std::nullopt;
    }
    if (head.starts_with(kByteOrderMark)) scanned_ = kByteOrderMark.size();
    bom_checked_ = true;
  }

  for (;;) {
    if (skip_line_feed_ && scanned_ < buffer_.size()) {
      if (buffer_[scanned_] == '\n') ++scanned_;
      skip_line_feed_ = false;
    }
    const std::size_t line_end = find_line_end(buffer_, std::max(scanned_, searched_));
    if (line_end == std::string::npos) {
      if (buffer_.size() - scanned_ > max_line_bytes_) {
        return fail({SseError::Kind::Parse,
                     "line longer than " + std::to_string(max_line_bytes_) + " bytes"});
      }
      // Keep only the unfinished line.
      buffer_.erase(0, scanned_);
      stream_offset_ += scanned_;
      scanned_ = 0;
      searched_ = buffer_.size();
      return std::nullopt;
    }

    const std::string_view line(buffer_.data() + scanned_, line_end - scanned_);
    if (auto bad = first_invalid_utf8(line)) {
      return fail({SseError::Kind::Utf8, "invalid utf-8 sequence at byte " +
                                             std::to_string(stream_offset_ + scanned_ + *bad) +
                                             " of the stream"});
    }
    std::size_t next_line = line_end + 1;
    if (buffer_[line_end] == '\r') {
      if (next_line < buffer_.size()) {
        if (buffer_[next_line] == '\n') ++next_line;
      } else {
        skip_line_feed_ = true;  // a LF may still come in the next chunk
      }
    }
    const bool dispatched = take_line(line);
    scanned_ = next_line;
    if (dispatched) {
      std::optional<std::expected<SseEvent, SseError>> event(std::move(*ready_));
      ready_.reset();
      return event;
    }
  }
}

std::optional<SseError> SseParser::end() {
  if (error_) return error_;
  const std::string_view rest = std::string_view(buffer_).substr(scanned_);
  if (auto bad = first_invalid_utf8(rest)) {
    fail({SseError::Kind::Utf8, "invalid utf-8 sequence at byte " +
                                    std::to_string(stream_offset_ + scanned_ + *bad) +
                                    " of the stream"});
    return error_;
  }
  buffer_.clear();
  scanned_ = 0;
  return std::nullopt;
}

bool SseParser::take_line(std::string_view line) {
  if (line.empty()) {
    if (!has_data_) {
      event_name_.clear();
      return false;
    }
    data_.pop_back();  // the line feed after the last data line
    ready_ = SseEvent{std::move(event_name_), std::move(data_), last_id_};
    event_name_.clear();
    data_.clear();
    has_data_ = false;
    return true;
  }
  if (line.front() == ':') return false;  // a comment

  const std::size_t colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }

  if (field == "event") {
    event_name_.assign(value);
  } else if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
    has_data_ = true;
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  }
  // "retry" and unknown fields carry nothing a model stream uses.
  return false;
}

}  // namespace tavolen::core::model_client
