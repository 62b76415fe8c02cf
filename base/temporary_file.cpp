#include "base/temporary_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// flock(2), again when a signal interrupts it.
int lock_file(int fd, int operation) {
  int result = 0;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

// Whether `name` in `directory` is still the open file `fd` (no link).
bool still_named(int directory, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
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
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const int created = ::openat(directory, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (created < 0) {
      if (errno == EINTR) continue;
      return temporary_errno_error();
    }
    FileDescriptor fd(created);
    // A sweep may take the lock between the creation and ours, and then
    // removes the file: it holds the lock only for that, so this waits an
    // instant, finds the name gone and creates the file again.
    if (lock_file(fd.get(), LOCK_EX) != 0) return temporary_errno_error();
    if (!still_named(directory, name, fd.get())) continue;
    // The lock belongs to the open file, which the duplicate keeps open.
    const int lock = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
      const int error = errno;
      ::unlinkat(directory, name.c_str(), 0);
      return temporary_errno_error(error);
    }
    return std::make_unique<TemporaryFile>(directory, std::move(name), std::move(fd),
                                           FileDescriptor(lock));
  }
  return temporary_errno_error(EEXIST);
}

TemporaryFile::TemporaryFile(int directory, std::string name, FileDescriptor fd,
                             FileDescriptor lock)
    : directory_(directory), name_(std::move(name)), fd_(std::move(fd)), lock_(std::move(lock)) {}

TemporaryFile::~TemporaryFile() {
  fd_ = FileDescriptor();
  // Removed while still locked, so no sweep takes it for abandoned first.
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
  lock_ = FileDescriptor();
  return {};
}

std::expected<void, Error> TemporaryFile::rename_to_path(const std::filesystem::path& target) {
  if (::renameat(directory_, name_.c_str(), AT_FDCWD, target.c_str()) != 0) {
    return temporary_errno_error();
  }
  renamed_ = true;
  lock_ = FileDescriptor();
  return {};
}

std::expected<bool, Error> TemporaryFile::rename_if_absent(const std::string& target_name) {
  if (::renameat2(directory_, name_.c_str(), directory_, target_name.c_str(), RENAME_NOREPLACE) ==
      0) {
    renamed_ = true;
    lock_ = FileDescriptor();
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

bool remove_abandoned_temporary(int directory, const std::string& name) {
  int opened = -1;
  while ((opened = ::openat(directory, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
  }
  if (opened < 0) return false;
  const FileDescriptor fd(opened);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // A writer holds its temporary's lock until the rename: taken here, no
  // writer is left. The name is checked again under the lock, since the
  // writer may have renamed the file just before it let go.
  if (lock_file(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (!still_named(directory, name, fd.get())) return false;
  return ::unlinkat(directory, name.c_str(), 0) == 0;
}

}  // namespace tavolen::base
