#include "app/import/file_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file.h"

namespace tavolen::app::import {

namespace {

base::Error errno_error() { return base::Error::io(base::IoError::from_errno(errno)); }

// Plain reads and writes, for file systems without copy_file_range.
std::expected<void, base::Error> copy_by_reading(int source_fd, int target_fd) {
  std::array<char, std::size_t{128} * 1024> buffer{};
  for (;;) {
    auto got = base::read_some(source_fd, buffer);
    if (!got) return std::unexpected(std::move(got).error());
    if (*got == 0) return {};
    auto written = base::write_all(target_fd, std::string_view(buffer.data(), *got));
    if (!written) return written;
  }
}

// copy_file_range until the end, falling back to reads and writes when the
// kernel or file system refuses it before anything was copied.
std::expected<void, base::Error> copy_content(int source_fd, int target_fd) {
  bool copied_any = false;
  for (;;) {
    const ssize_t n =
        ::copy_file_range(source_fd, nullptr, target_fd, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return {};
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (errno == EINTR) continue;
    const bool unsupported =
        errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    if (unsupported && !copied_any) return copy_by_reading(source_fd, target_fd);
    return std::unexpected(errno_error());
  }
}

// The names of the source's extended attributes; empty when it has none or
// its file system keeps none.
std::vector<std::string> attribute_names(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return {};
    std::vector<std::string> names;
    for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', start);
      names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  return {};
}

// Extended attributes the target cannot take (a namespace reserved to the
// system, a file system without them) are left behind: the content and the
// permission bits are what the copy must keep.
void copy_attributes(int source_fd, int target_fd) {
  for (const auto& name : attribute_names(source_fd)) {
    const ssize_t size = ::fgetxattr(source_fd, name.c_str(), nullptr, 0);
    if (size < 0) continue;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(source_fd, name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(target_fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0);
  }
}

}  // namespace

std::expected<void, base::Error> copy_file_data(int source_fd, int target_fd,
                                                const struct stat& source_info) {
  if (::ioctl(target_fd, FICLONE, source_fd) != 0) {
    auto copied = copy_content(source_fd, target_fd);
    if (!copied) return copied;
  }
  copy_attributes(source_fd, target_fd);
  if (::fchmod(target_fd, source_info.st_mode & 07777) != 0) return std::unexpected(errno_error());
  const std::array<timespec, 2> times{source_info.st_atim, source_info.st_mtim};
  if (::futimens(target_fd, times.data()) != 0) return std::unexpected(errno_error());
  return {};
}

}  // namespace tavolen::app::import
