#include "core/model_client/sse_parser.h"

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The position of the first CR or LF at or after `from` in the buffer, or
// npos.
std::size_t find_line_end(const PaddedBuffer& buffer, std::size_t from) {
  if (from >= buffer.size()) return std::string_view::npos;
#if defined(__SSE2__)
  // Both characters in one pass, sixteen bytes at a time. The buffer's
  // padding makes the read past its end sound; what is found there does not
  // count.
  static_assert(PaddedBuffer::kPadding >= 16);
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (std::size_t at = from; at < buffer.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer.data() + at));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, carriage_return), _mm_cmpeq_epi8(block, line_feed))));
    if (found != 0) {
      const std::size_t end = at + static_cast<std::size_t>(__builtin_ctz(found));
      return end < buffer.size() ? end : std::string_view::npos;
    }
  }
  return std::string_view::npos;
#else
  // Two memchr passes beat a byte-by-byte search for either character.
  const char* begin = buffer.data() + from;
  const std::size_t length = buffer.size() - from;
  const auto* line_feed = static_cast<const char*>(std::memchr(begin, '\n', length));
  const std::size_t limit = line_feed ? static_cast<std::size_t>(line_feed - begin) : length;
  const auto* carriage_return = static_cast<const char*>(std::memchr(begin, '\r', limit));
  const char* end = carriage_return ? carriage_return : line_feed;
  return end ? from + static_cast<std::size_t>(end - begin) : std::string_view::npos;
#endif
}

// The position of the last CR or LF in the text, or npos.
std::size_t find_last_line_end(std::string_view text) {
  const auto* line_feed = static_cast<const char*>(memrchr(text.data(), '\n', text.size()));
  const auto* carriage_return = static_cast<const char*>(memrchr(text.data(), '\r', text.size()));
  const std::size_t lf = line_feed ? static_cast<std::size_t>(line_feed - text.data()) : 0;
  const std::size_t cr =
      carriage_return ? static_cast<std::size_t>(carriage_return - text.data()) : 0;
  if (!line_feed && !carriage_return) return std::string_view::npos;
  return std::max(lf, cr);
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
  clear_event();
  data_copy_.clear();
  event_name_copy_.clear();
  return std::unexpected(*error_);
}

SseError SseParser::utf8_fault(std::size_t at) const {
  return {SseError::Kind::Utf8, "invalid utf-8 sequence at byte " +
                                    std::to_string(stream_offset_ + at) + " of the stream"};
}

std::optional<std::expected<SseEvent, SseError>> SseParser::next() {
  if (error_) return std::unexpected(*error_);

  if (!bom_checked_) {
    const std::string_view head = buffer_.view();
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
    if (line_end == std::string_view::npos) {
      if (buffer_.size() - scanned_ > max_event_bytes_) {
        return fail({SseError::Kind::Parse,
                     "line longer than " + std::to_string(max_event_bytes_) + " bytes"});
      }
      compact();
      return std::nullopt;
    }

    if (line_end >= checked_) {
      if (!utf8_fault_) check_complete_lines(line_end);
      if (utf8_fault_ && line_end >= checked_) return fail(utf8_fault(checked_));
    }
    const std::string_view line = buffer_.view(scanned_, line_end - scanned_);
    std::size_t next_line = line_end + 1;
    if (buffer_[line_end] == '\r') {
      if (next_line < buffer_.size()) {
        if (buffer_[next_line] == '\n') ++next_line;
      } else {
        skip_line_feed_ = true;  // a LF may still come in the next chunk
      }
    }
    scanned_ = next_line;
    if (!line.empty()) {
      if (!take_line(line)) {
        return fail({SseError::Kind::Parse,
                     "event longer than " + std::to_string(max_event_bytes_) + " bytes"});
      }
    } else if (has_data_) {
      return dispatch();
    } else {
      clear_event();
    }
  }
}

std::optional<std::expected<SseEvent, SseError>> SseParser::dispatch() {
  // Built where it is returned, field by field: a copy of a whole event
  // assembled elsewhere (the compiler joins the halves of each view in a
  // temporary and reads them back at once, which stalls) costs more than the
  // rest of reading its line.
  std::optional<std::expected<SseEvent, SseError>> event(std::in_place);
  SseEvent& fields = **event;
  fields.event = event_name_;
  fields.data = data_;
  fields.id = last_id_;
  clear_event();
  return event;
}

void SseParser::clear_event() {
  event_name_ = {};
  event_name_copied_ = false;
  data_ = {};
  data_copied_ = false;
  has_data_ = false;
}

void SseParser::check_complete_lines(std::size_t line_end) {
  // Line ends are ASCII, so no character spans two lines, and checking the
  // lines together finds the same first fault as checking each alone, in one
  // call instead of one per line. The unfinished last line waits: a
  // character may be cut off by the end of the chunk.
  const std::size_t last_end =
      line_end + find_last_line_end(buffer_.view(line_end, buffer_.size() - line_end));
  const std::string_view lines = buffer_.view(scanned_, last_end + 1 - scanned_);
  if (auto bad = first_invalid_utf8(lines)) {
    checked_ = scanned_ + *bad;
    utf8_fault_ = true;
  } else {
    checked_ = last_end + 1;
  }
}

void SseParser::compact() {
  // The pending event's parts still in the lines about to go are copied
  // out now, once; later parts of the event are read from the new chunks.
  if (!event_name_copied_) {
    event_name_copy_.assign(event_name_);
    event_name_ = event_name_copy_;
    event_name_copied_ = true;
  }
  if (has_data_ && !data_copied_) {
    data_copy_.clear();
    data_copy_.append(data_);
    data_ = data_copy_.view();
    data_copied_ = true;
  }
  buffer_.erase_front(scanned_);
  stream_offset_ += scanned_;
  scanned_ = 0;
  searched_ = buffer_.size();
  checked_ = 0;
}

std::optional<SseError> SseParser::end() {
  if (error_) return error_;
  const std::string_view rest = buffer_.view(scanned_, buffer_.size() - scanned_);
  if (auto bad = first_invalid_utf8(rest)) {
    fail(utf8_fault(scanned_ + *bad));
    return error_;
  }
  buffer_.clear();
  scanned_ = 0;
  return std::nullopt;
}

bool SseParser::take_line(std::string_view line) {
  // Data lines are nearly every line of a model stream: known by their
  // first bytes, they go straight to the data.
  if (line.starts_with("data:")) {
    std::string_view value = line.substr(5);
    if (value.starts_with(' ')) value.remove_prefix(1);
    return take_data(value);
  }
  if (line.front() == ':') return true;  // a comment

  const std::size_t colon = line.starts_with("event:") ? 5 : line.find(':');
  const std::string_view field = line.substr(0, colon);
  // A field without a value has an empty one, still pointing into the
  // buffer so that the data's padding holds.
  std::string_view value = line.substr(line.size());
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }

  if (field == "event") {
    event_name_ = value;
    event_name_copied_ = false;
  } else if (field == "data") {
    return take_data(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  }
  // "retry" and unknown fields carry nothing a model stream uses.
  return true;
}

bool SseParser::take_data(std::string_view value) {
  if (!has_data_) {
    // The common case, one data line: the event's data is the line's value
    // where it lies (shorter than the bound, as its line is).
    data_ = value;
    has_data_ = true;
    return true;
  }
  // Joined data lines grow the event: checked before they are copied, so
  // the copy never passes the bound.
  if (data_.size() + 1 + value.size() > max_event_bytes_) return false;
  if (!data_copied_) {
    data_copy_.clear();
    data_copy_.append(data_);
    data_copied_ = true;
  }
  data_copy_.push_back('\n');
  data_copy_.append(value);
  data_ = data_copy_.view();
  return true;
}

}  // namespace tavolen::core::model_client
