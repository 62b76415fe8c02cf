/*
 * Writes a byte string to a newly claimed file and answers where it landed. write_new_file claims
 * the name, passes the open descriptor to write_all and closes it; a failure in either step
 * removes the file.
 */
#include "app/import/new_file.h"

#include <unistd.h>

#include <cerrno>

#include "app/import/free_name.h"

namespace tavolen::app::import {

namespace {

std::expected<void, base::Error> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than offered: if 16 of 4096 go through, the next round offers
    // the other 4080.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::Error::io(base::IoError::from_errno(errno)));
    // Counted as an error, since a write that makes no progress would repeat forever.
    if (n == 0) return std::unexpected(base::Error::io(base::IoError::write_zero()));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, base::Error> write_new_file(
    const std::filesystem::path& directory, const std::string& name, std::string_view bytes) {
  auto claimed = claim_free_file(directory, name, 0666);
  if (!claimed) return std::unexpected(std::move(claimed).error());
  auto written = write_all(claimed->fd.get(), bytes);
  if (written) written = claimed->fd.close();
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(claimed->path, ignored);
    return std::unexpected(std::move(written).error());
  }
  return std::move(claimed->path);
}

}  // namespace tavolen::app::import
