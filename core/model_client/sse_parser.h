#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/model_client/padded_buffer.h"

namespace tavolen::core::model_client {

// One dispatched Server-Sent Event, as views into the reader's buffers: valid
// until the reader's next call. `data` is always followed by at least
// kSseDataPadding readable bytes, so the JSON parser can read it in place.
struct SseEvent {
  std::string_view event;  // the "event:" field; empty when the event had none
  std::string_view data;   // the "data:" lines joined with line feeds
  std::string_view id;     // the last "id:" seen on the stream

  friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

inline constexpr std::size_t kSseDataPadding = PaddedBuffer::kPadding;

// A fault of the event-stream reader. Displays as "UTF8 error: ...",
// "Parse error: ..." or "Transport error: ...".
struct SseError {
  enum class Kind { Utf8, Parse, Transport };
  Kind kind;
  std::string message;

  std::string to_string() const;
  // The system's error value: kind Serde, shown by the same text.
  base::Error to_error() const {
    return base::Error::with_text(base::Error::Kind::Serde, to_string());
  }
  friend bool operator==(const SseError&, const SseError&) = default;
};

// An incremental reader of the event-stream format of the HTML standard. Bytes
// arrive in chunks of any size (a line, a field or a UTF-8 character may be
// split anywhere); complete events come out one at a time. Lines end in CR,
// LF or CRLF; a leading byte-order mark is skipped; an event still incomplete
// when the body ends is dropped. The stream must be valid UTF-8.
//
// A peer cannot make the reader buffer without bound: a line longer than the
// event bound, or an event whose data grows past it (many "data:" lines and
// no blank line), is a fault of the stream. What the reader holds between
// two chunks is the unfinished line and the pending event's data, so at most
// twice the bound.
//
// Events come out as views, so reading one allocates nothing: a line is
// read where it lies in the buffer, and only the parts of an event that were
// read before the buffer is compacted (the event spans two chunks) or that
// must be joined (several "data:" lines) are copied, once, into the event's
// own buffers.
class SseParser {
 public:
  // The largest line and the largest event data taken: far above any event
  // of a real model stream (a whole response's output or an image in one
  // event stays well under it).
  static constexpr std::size_t kDefaultMaxEventBytes = std::size_t{16} * 1024 * 1024;

  explicit SseParser(std::size_t max_event_bytes = kDefaultMaxEventBytes)
      : max_event_bytes_(max_event_bytes) {}

  // Takes more bytes of the body.
  void feed(std::string_view bytes);

  // The next complete event, valid until the next call of any member;
  // nullopt when more bytes are needed; an error (repeated on every later
  // call) when the stream is faulty.
  std::optional<std::expected<SseEvent, SseError>> next();

  // The body ended (call after next() has answered nullopt). The unfinished
  // line is dropped, but bytes that are not valid UTF-8 in it (a character
  // cut off by the end included) are still a fault of the stream.
  std::optional<SseError> end();

  // The bytes the reader holds now (its buffers' contents): once next() has
  // answered nullopt (more bytes needed), at most twice the event bound.
  std::size_t held_bytes() const {
    return buffer_.size() + data_copy_.size() + event_name_copy_.size();
  }

 private:
  // Handles one complete line that is not blank; false when it makes the
  // pending event's data longer than the bound.
  bool take_line(std::string_view line);
  // A blank line after data: the pending event, and a fresh one.
  std::optional<std::expected<SseEvent, SseError>> dispatch();
  void clear_event();
  bool take_data(std::string_view value);
  // Checks the UTF-8 of every complete line from scanned_ on in one pass;
  // `line_end` is the end of the first of them.
  void check_complete_lines(std::size_t line_end);
  // Drops the lines already read, first copying the parts of the pending
  // event that still point into them.
  void compact();
  std::optional<std::expected<SseEvent, SseError>> fail(SseError error);
  SseError utf8_fault(std::size_t at) const;

  const std::size_t max_event_bytes_;
  PaddedBuffer buffer_;
  std::size_t scanned_ = 0;        // start of the unread part of buffer_
  std::size_t searched_ = 0;       // buffer_ holds no line end before this
  std::size_t stream_offset_ = 0;  // stream position of buffer_[0]
  // buffer_ is valid UTF-8 before this; when utf8_fault_, the first invalid
  // byte is here.
  std::size_t checked_ = 0;
  bool utf8_fault_ = false;
  bool bom_checked_ = false;
  bool skip_line_feed_ = false;  // the previous line ended in CR

  // The pending event: its name and data are views into buffer_ or into
  // the owned copies below.
  std::string_view event_name_;
  std::string event_name_copy_;
  bool event_name_copied_ = false;  // event_name_ is event_name_copy_
  std::string_view data_;
  PaddedBuffer data_copy_;
  bool data_copied_ = false;  // data_ is data_copy_
  bool has_data_ = false;
  std::string last_id_;
  std::optional<SseError> error_;
};

}  // namespace tavolen::core::model_client
