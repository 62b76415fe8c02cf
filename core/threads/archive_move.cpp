#include "core/threads/archive_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/rollout/io_error_kind.h"

namespace tavolen::core::threads {
namespace {

constexpr int kMaxAttempts = 10000;

// Renames without replacing; where the file system cannot refuse to
// replace in a rename, a hard link claims the name and the old one goes.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace

std::expected<void, IoError> rename_without_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  if (rename_no_replace(from, to) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

std::string numbered_name(const std::string& name, int attempt) {
  // A leading dot belongs to the stem, not to an extension.
  const std::size_t dot = name.find('.', 1);
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extensions = dot == std::string::npos ? "" : name.substr(dot);
  return stem + "-" + std::to_string(attempt) + extensions;
}

std::expected<std::filesystem::path, IoError> move_to_free_name(
    const std::filesystem::path& file, const std::filesystem::path& folder) {
  const std::string name = file.filename().string();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::filesystem::path destination =
        folder / (attempt == 0 ? name : numbered_name(name, attempt));
    if (rename_no_replace(file, destination) == 0) return destination;
    if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  return std::unexpected(rollout::io_error(rollout::IoErrorKind::kInvalidInput,
                                           "no free name for " + name + " in " + folder.string()));
}

}  // namespace tavolen::core::threads
