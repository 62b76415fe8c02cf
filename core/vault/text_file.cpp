#include "core/vault/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"

namespace tavolen::core::vault {

std::expected<std::string, Error> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::io(IoError::from_errno(errno)));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(Error::io(IoError::from_errno(error)));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!base::is_valid_utf8(bytes)) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  return bytes;
}

}  // namespace tavolen::core::vault
