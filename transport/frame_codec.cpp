#include "transport/frame_codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tavolen::transport {

using runtime::Awaitable;

namespace {

constexpr std::string_view kContentLengthName = "content-length:";

// An unsigned decimal with an optional single leading "+", without overflow.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string encode_frame(std::string_view body) {
  std::string frame = "Content-Length: ";
  frame += std::to_string(body.size());
  frame += "\r\n\r\n";
  frame.reserve(frame.size() + body.size());
  frame.append(body);
  return frame;
}

std::expected<std::optional<std::uint64_t>, TransportError> parse_header_line(
    std::string_view line) {
  if (!base::is_valid_utf8(line))
    return std::unexpected(TransportError::malformed("non-UTF-8 header"));
  if (!starts_with_ignoring_ascii_case(line, kContentLengthName))
    return std::optional<std::uint64_t>{};
  auto value = base::trim_white_space(line.substr(kContentLengthName.size()));
  auto length = parse_length(value);
  if (!length) {
    return std::unexpected(
        TransportError::malformed("invalid Content-Length: " + std::string(value)));
  }
  return length;
}

FrameReader::FrameReader(std::unique_ptr<ByteReader> stream, std::uint64_t max_body_bytes)
    : stream_(std::move(stream)), max_body_bytes_(max_body_bytes), buffer_(kFrameReadBufferBytes) {}

Awaitable<FrameResult> FrameReader::read_frame() {
  auto view = co_await read_frame_view();
  if (!view) co_return std::unexpected(std::move(view.error()));
  if (!*view) co_return std::optional<std::string>{};
  co_return std::optional<std::string>(std::string(**view));
}

Awaitable<FrameView> FrameReader::read_frame_view() {
  // The view of the last frame is no longer held: a buffer grown past what
  // is kept goes back now.
  if (body_.size() > kKeptFrameBodyBytes) std::string().swap(body_);
  auto header = co_await read_header();
  const std::optional<std::uint64_t> content_length = CO_TRY(std::move(header));
  if (!content_length) co_return std::optional<std::string_view>{};
  const auto length = static_cast<std::size_t>(*content_length);
  // A body read straight into place may take in up to a buffer's worth of
  // what follows it with its last read, as a plain read of the stream would;
  // those bytes then go to the buffer (see read_body).
  const std::size_t room = length >= buffer_.size() ? length + buffer_.size() : length;
  if (room > body_.size()) {
    try {
      // Grown to the larger of the body and twice the last size, so that
      // slowly growing bodies do not reallocate each time.
      body_.resize(std::max(room, std::min(2 * body_.size(), kKeptFrameBodyBytes)));
    } catch (const std::bad_alloc&) {
      std::string().swap(body_);
      co_return std::unexpected(TransportError::malformed("cannot allocate a body of " +
                                                          std::to_string(length) + " bytes"));
    }
  }
  auto done = co_await read_body(std::span<char>(body_.data(), length), room - length);
  CO_TRY(std::move(done));
  co_return std::optional<std::string_view>(std::string_view(body_.data(), length));
}

Awaitable<std::expected<std::optional<std::uint64_t>, TransportError>> FrameReader::read_header() {
  std::optional<std::uint64_t> content_length;
  bool read_a_line = false;
  std::string& line = header_line_;
  for (;;) {
    line.clear();
    auto count = co_await read_line(line);
    if (!count) co_return std::unexpected(std::move(count.error()));
    if (*count == 0) {
      if (read_a_line)
        co_return std::unexpected(TransportError::malformed("unexpected EOF in header"));
      co_return std::optional<std::uint64_t>{};
    }
    read_a_line = true;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();

    if (line.empty()) break;
    const std::optional<std::uint64_t> header = CO_TRY(parse_header_line(line));
    if (header) content_length = *header;
  }

  if (!content_length)
    co_return std::unexpected(TransportError::malformed("missing Content-Length header"));
  if (*content_length > max_body_bytes_) {
    co_return std::unexpected(TransportError::malformed(
        "Content-Length " + std::to_string(*content_length) + " exceeds the limit of " +
        std::to_string(max_body_bytes_) + " bytes"));
  }
  co_return content_length;
}

Awaitable<std::expected<std::size_t, TransportError>> FrameReader::read_line(std::string& line) {
  std::size_t total = 0;
  for (;;) {
    if (buffered() == 0) {
      auto filled = co_await fill();
      if (!filled) co_return std::unexpected(TransportError::io(filled.error()));
      if (!*filled) co_return total;
    }
    const char* start = buffer_.data() + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', buffered()));
    std::size_t take = newline ? static_cast<std::size_t>(newline - start) + 1 : buffered();
    if (total + take > kMaxHeaderLineBytes) {
      co_return std::unexpected(TransportError::malformed(
          "header line longer than " + std::to_string(kMaxHeaderLineBytes) + " bytes"));
    }
    line.append(start, take);
    begin_ += take;
    total += take;
    if (newline) co_return total;
  }
}

Awaitable<std::expected<void, TransportError>> FrameReader::read_body(std::span<char> body,
                                                                      std::size_t spare) {
  std::size_t filled = std::min(buffered(), body.size());
  std::memcpy(body.data(), buffer_.data() + begin_, filled);
  begin_ += filled;
  // A body at least as large as the buffer is read straight into place to
  // its last byte (the buffer is empty by now): going through the buffer
  // would copy it twice and cut the reads of its tail into small pieces.
  // Each read may run on into the spare bytes after the body, so that the
  // last one takes what the stream has, like any plain read; what it took
  // past the body is the start of the next frame, moved to the buffer.
  // Smaller bodies go through the buffer, so that one read takes in several
  // frames.
  if (body.size() >= buffer_.size()) {
    while (filled < body.size()) {
      const std::size_t missing = body.size() - filled;
      auto count =
          co_await stream_->read_some(std::span<char>(body.data() + filled, missing + spare));
      if (!count) co_return std::unexpected(TransportError::io(count.error()));
      if (*count == 0) co_return std::unexpected(TransportError::io(base::IoError::early_eof()));
      if (*count > missing) {
        const std::size_t past = *count - missing;
        std::memcpy(buffer_.data(), body.data() + body.size(), past);
        begin_ = 0;
        end_ = past;
      }
      filled += std::min(*count, missing);
    }
    co_return std::expected<void, TransportError>{};
  }
  while (filled < body.size()) {
    const std::size_t missing = body.size() - filled;
    auto more = co_await fill();
    if (!more) co_return std::unexpected(TransportError::io(more.error()));
    if (!*more) co_return std::unexpected(TransportError::io(base::IoError::early_eof()));
    const std::size_t take = std::min(buffered(), missing);
    std::memcpy(body.data() + filled, buffer_.data() + begin_, take);
    begin_ += take;
    filled += take;
  }
  co_return std::expected<void, TransportError>{};
}

Awaitable<std::expected<bool, base::IoError>> FrameReader::fill() {
  begin_ = 0;
  end_ = 0;
  auto read = co_await stream_->read_some(std::span<char>(buffer_));
  end_ = CO_TRY(std::move(read));
  co_return end_ > 0;
}

}  // namespace tavolen::transport
