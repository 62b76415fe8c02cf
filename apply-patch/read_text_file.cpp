#include "apply-patch/read_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/utf8.h"

namespace tavolen::apply_patch {
namespace {

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

}  // namespace

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  const base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return last_error();
  if (S_ISDIR(status.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));

  // One byte more than the size, so a file that has not grown ends in one
  // pass; the buffer is filled by read() without being cleared first.
  std::string text;
  std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
  std::size_t length = 0;
  int error = 0;
  bool at_end = false;
  for (;;) {
    text.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
      while (length < capacity) {
        const ssize_t got = ::read(file.get(), data + length, capacity - length);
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
    if (at_end) break;
    capacity *= 2;
  }
  if (!base::is_valid_utf8(text))
    return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace tavolen::apply_patch
