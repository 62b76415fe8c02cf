#include "apply-patch/read_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/beneath.h"
#include "base/io_error_of.h"
#include "base/utf8.h"

namespace tavolen::apply_patch {
namespace {

class NotRegularCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file kind"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

std::expected<std::string, std::error_code> read_opened(int fd, std::uint64_t max_bytes) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return last_error();
  if (S_ISDIR(status.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(status.st_mode)) return std::unexpected(not_regular_file_error());
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes)
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  // The file was opened without blocking only so that a FIFO could not hold
  // the open; a regular file reads the same either way.

  // One byte more than the size, so a file that has not grown ends in one
  // pass; the buffer is filled by read() without being cleared first. A file
  // that grows past the limit while it is read is refused too.
  std::string text;
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  std::size_t length = 0;
  int error = 0;
  bool at_end = false;
  for (;;) {
    text.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      while (length < capacity) {
        const ssize_t got = ::read(fd, data + length, capacity - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          error = errno;
          break;
        }
        if (got == 0) {
          at_end = true;
          break;
        }
        length += static_cast<std::size_t>(got);
      }
      return length;
    });
    if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
    if (length > max_bytes) return std::unexpected(std::make_error_code(std::errc::file_too_large));
    if (at_end) break;
    capacity = capacity * 2 > max_bytes ? static_cast<std::size_t>(max_bytes) + 1 : capacity * 2;
  }
  if (!base::is_valid_utf8(text))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace

std::error_code not_regular_file_error() {
  static const NotRegularCategory category;
  return std::error_code(1, category);
}

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes) {
  const base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  return read_opened(file.get(), max_bytes);
}

std::expected<std::string, std::error_code> read_text_file_beneath(
    int directory, const std::filesystem::path& relative, std::uint64_t max_bytes) {
  const auto file = base::open_beneath(directory, relative, O_RDONLY | O_NONBLOCK);
  if (!file) return std::unexpected(base::io_error_of(file.error()).code);
  return read_opened(file->get(), max_bytes);
}

}  // namespace tavolen::apply_patch
