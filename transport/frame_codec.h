#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/byte_stream.h"
#include "transport/transport_error.h"

namespace tavolen::transport {

// The largest body the reader accepts. The reader allocates a body at its
// declared length before reading it, so a peer that declares a huge length
// must be refused rather than allowed to exhaust memory. The biggest
// legitimate message is a file sent whole as Base64 ("fs/writeFileBase64"):
// 256 MiB of JSON carries a file of about 190 MiB, far beyond anything the
// interface writes that way, while the allocation stays affordable.
inline constexpr std::uint64_t kMaxFrameBodyBytes = std::uint64_t{256} << 20;

// The longest header line the reader accepts, its line ending included. Real
// header lines are a few dozen bytes; without a bound a peer that never sends
// a line feed would make the reader hold its whole stream.
inline constexpr std::size_t kMaxHeaderLineBytes = 4096;

// The size of the reader's buffer: what a pipe holds, so that one read takes
// in whatever the peer has written, however the frames fall in it.
inline constexpr std::size_t kFrameReadBufferBytes = 65536;

// The reader keeps its body buffer between frames up to this size, so that
// a run of large frames neither allocates nor faults in fresh pages for
// each; a larger one is given back before the next frame.
inline constexpr std::size_t kKeptFrameBodyBytes = std::size_t{8} << 20;

// "Content-Length: <n>\r\n\r\n" followed by the body.
std::string encode_frame(std::string_view body);

// One header line (its line ending already cut), as the reader sees it:
// nullopt for a line that is not a Content-Length line, the declared length,
// or the malformed-frame error the line causes.
std::expected<std::optional<std::uint64_t>, TransportError> parse_header_line(
    std::string_view line);

// A body, or nullopt at a clean end of stream (between frames).
using FrameResult = std::expected<std::optional<std::string>, TransportError>;
// The same, as a view into the reader's own buffer: valid until the
// reader's next read.
using FrameView = std::expected<std::optional<std::string_view>, TransportError>;

// Cuts a byte stream into frame bodies. Lenient: header lines may end in a
// line feed alone, names match in any ASCII case, other header lines are
// skipped, and the last Content-Length line of a header block wins.
class FrameReader {
 public:
  explicit FrameReader(std::unique_ptr<ByteReader> stream,
                       std::uint64_t max_body_bytes = kMaxFrameBodyBytes);

  // The next body, copied out of the reader.
  runtime::Awaitable<FrameResult> read_frame();
  // The next body without a copy: the view stays valid until the next call
  // of either read.
  runtime::Awaitable<FrameView> read_frame_view();

 private:
  // The declared length of the next body, nullopt at a clean end.
  runtime::Awaitable<std::expected<std::optional<std::uint64_t>, TransportError>> read_header();
  // Appends bytes up to and including the next line feed (or to the end of
  // the stream); gives how many bytes were read, 0 at the end of the stream.
  // A line longer than kMaxHeaderLineBytes is a malformed frame.
  runtime::Awaitable<std::expected<std::size_t, TransportError>> read_line(std::string& line);
  // Fills the body; `spare` bytes after it may be read into and are then
  // moved to the buffer.
  runtime::Awaitable<std::expected<void, TransportError>> read_body(std::span<char> body,
                                                                    std::size_t spare);
  // Refills the empty buffer; false at the end of the stream.
  runtime::Awaitable<std::expected<bool, base::IoError>> fill();

  std::size_t buffered() const { return end_ - begin_; }

  std::unique_ptr<ByteReader> stream_;
  std::uint64_t max_body_bytes_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The last body read; only ever grown while it stays within
  // kKeptFrameBodyBytes, so it is written over rather than filled anew.
  std::string body_;
  // The header line being read, kept so that its storage is reused.
  std::string header_line_;
};

}  // namespace tavolen::transport
