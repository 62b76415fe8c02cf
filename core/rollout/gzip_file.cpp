/*
 * Reads a whole gzip file into memory as one string, joining the text of all its members. One loop
 * refills the input when it is used up, starts a member when none is open and appends what zlib
 * puts out. Text is returned only if the file ends between members; otherwise the caller gets an
 * error and no partial text.
 */
#include "core/rollout/gzip_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>

#include "base/file.h"
#include "base/try.h"
#include "core/rollout/io_error_kind.h"
#include "core/rollout/transcript_file.h"

namespace tavolen::core::rollout {
namespace {

// zlib's window bits for a 32 KiB window, plus 16: gzip wrapping only.
constexpr int kGzipOnly = 15 + 16;

class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, kGzipOnly) == Z_OK; }
  // zlib's state keeps a pointer back to its z_stream, so a copy would not work.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

IoError damaged(const z_stream& stream) {
  return io_error(IoErrorKind::kInvalidData,
                  stream.msg != nullptr ? stream.msg : "invalid gzip data");
}

}  // namespace

std::expected<std::string, IoError> read_gzip_file(const std::filesystem::path& path) {
  TRY(check_path(path));
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::unexpected(IoError::from_errno(errno));
  const base::FileDescriptor file(raw);

  Inflater inflater;
  if (!inflater.ok()) return std::unexpected(io_error(IoErrorKind::kInvalidData, "zlib failed"));
  z_stream& stream = inflater.stream();

  std::array<unsigned char, kGzipReadBuffer> input{};
  std::array<unsigned char, 4 * kGzipReadBuffer> output{};
  std::string text;
  bool inside_member = false;  // a member has begun and not yet ended
  for (;;) {
    if (stream.avail_in == 0) {
      const ssize_t count = ::read(file.get(), input.data(), input.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      if (count == 0) break;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(count);
    }
    if (!inside_member) {
      // Another member follows the one that ended.
      if (inflateReset(&stream) != Z_OK) return std::unexpected(damaged(stream));
      inside_member = true;
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    // Appends before looking at the status, because the call that ends a member can also deliver
    // its last bytes.
    text.append(reinterpret_cast<const char*>(output.data()), output.size() - stream.avail_out);
    if (status == Z_STREAM_END) {
      // Input may be left over. The next pass reads it as a new member, so trailing bytes that are
      // not gzip data fail the read.
      inside_member = false;
    } else if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in == 0)) {
      return std::unexpected(damaged(stream));
    }
  }
  // An empty file has consumed nothing and is an error. A complete member with empty text has
  // consumed its header and trailer, so it gives an empty string.
  const bool nothing_read = text.empty() && stream.total_in == 0;
  if (inside_member || nothing_read) {
    return std::unexpected(
        io_error(IoErrorKind::kUnexpectedEof, "gzip data ended before the end of its stream"));
  }
  return text;
}

}  // namespace tavolen::core::rollout
