#include "base/temporary_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/temporary_name.h"
#include "base/try.h"

namespace tavolen::base {
namespace {

constexpr int kNameAttempts = 64;

std::unexpected<Error> temporary_errno_error(int error_number = errno) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

}  // namespace

std::expected<std::unique_ptr<TemporaryFile>, Error> TemporaryFile::create_in(
    int directory, std::string_view target_name, mode_t mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = temporary_name_for(target_name);
    const int fd = ::openat(directory, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      return std::make_unique<TemporaryFile>(directory, std::move(candidate), FileDescriptor(fd));
    }
    if (errno != EEXIST && errno != EINTR) return temporary_errno_error();
  }
  return temporary_errno_error(EEXIST);
}

std::expected<std::unique_ptr<TemporaryFile>, Error> TemporaryFile::create_named(int directory,
                                                                                 std::string name,
                                                                                 mode_t mode) {
  for (;;) {
    const int fd = ::openat(directory, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
      return std::make_unique<TemporaryFile>(directory, std::move(name), FileDescriptor(fd));
    if (errno != EINTR) return temporary_errno_error();
  }
}

TemporaryFile::TemporaryFile(int directory, std::string name, FileDescriptor fd)
    : directory_(directory), name_(std::move(name)), fd_(std::move(fd)) {}

TemporaryFile::~TemporaryFile() {
  fd_ = FileDescriptor();
  if (!renamed_) ::unlinkat(directory_, name_.c_str(), 0);
}

std::expected<void, Error> TemporaryFile::sync_and_close() {
  TRY(sync_to_disk(fd_.get()));
  return fd_.close();
}

std::expected<void, Error> TemporaryFile::rename_to(const std::string& target_name) {
  if (::renameat(directory_, name_.c_str(), directory_, target_name.c_str()) != 0) {
    return temporary_errno_error();
  }
  renamed_ = true;
  return {};
}

std::expected<void, Error> TemporaryFile::rename_to_path(const std::filesystem::path& target) {
  if (::renameat(directory_, name_.c_str(), AT_FDCWD, target.c_str()) != 0) {
    return temporary_errno_error();
  }
  renamed_ = true;
  return {};
}

std::expected<bool, Error> TemporaryFile::rename_if_absent(const std::string& target_name) {
  if (::renameat2(directory_, name_.c_str(), directory_, target_name.c_str(), RENAME_NOREPLACE) ==
      0) {
    renamed_ = true;
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return temporary_errno_error();
  // A hard link also refuses an existing name; the temporary name goes when
  // the file is dropped.
  if (::linkat(directory_, name_.c_str(), directory_, target_name.c_str(), 0) == 0) return true;
  if (errno == EEXIST) return false;
  return temporary_errno_error();
}

}  // namespace tavolen::base
