/*
 * Wraps POSIX calls on descriptors, whole files and directories so that a failure comes back as a
 * value carrying errno. The small loops that read, write and flush are the base for the functions
 * that handle whole files. A replacement opens a directory, creates a temporary there, fills and
 * closes it and only then renames it, so an early return before the rename leaves the target as it
 * was.
 */
#include "base/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/temporary_file.h"
#include "base/try.h"

namespace tavolen::base {
namespace {

// The default argument is evaluated at each call, so errno must be read before another library
// call can change it.
std::unexpected<Error> errno_error(int error_number = errno) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

// The directory `path` names its entry in, open for the calls relative to
// it (the working directory for a bare name).
std::expected<FileDescriptor, Error> open_parent(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  // O_PATH is enough to anchor relative calls, but fsync refuses such a descriptor, which is why
  // sync_directory opens its own with O_RDONLY.
  return FileDescriptor::open(parent.empty() ? "." : parent, O_PATH | O_DIRECTORY);
}

// Writes every byte to the temporary file, flushes it to the disk and
// closes it.
std::expected<void, Error> write_sync_close(TemporaryFile& temporary, std::string_view bytes) {
  TRY(write_all(temporary.fd(), bytes));
  return temporary.sync_and_close();
}

// Flushes a directory's entries, opened read-only ("." for an empty path).
std::expected<void, Error> sync_directory(const std::filesystem::path& directory) {
  const auto fd =
      TRY(FileDescriptor::open(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY));
  return sync_to_disk(fd.get());
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileDescriptor, Error> FileDescriptor::open(const std::filesystem::path& path,
                                                          int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) return errno_error();
  }
}

std::expected<Pipe, Error> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno_error();
  return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// release empties the object before the call, so the destructor cannot close a number that may
// since belong to another file.
std::expected<void, Error> FileDescriptor::close() {
  // close(2) is not retried on EINTR: the descriptor is gone either way.
  if (::close(release()) != 0) return errno_error();
  return {};
}

std::expected<std::size_t, Error> read_some(int fd, std::span<char> out) {
  for (;;) {
    const ssize_t count = ::read(fd, out.data(), out.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return errno_error();
  }
}

std::expected<std::string, Error> read_to_end(int fd) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const std::size_t count = TRY(read_some(fd, buffer));
    if (count == 0) return text;
    text.append(buffer, count);
  }
}

std::expected<void, Error> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    // A count of 0 makes no progress, so it is an error here instead of an endless loop.
    if (count == 0) return std::unexpected(Error::io(IoError::write_zero()));
    // A partial write drops only what was taken: 10 bytes with 4 accepted leaves 6 for the next
    // round.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

std::expected<void, Error> sync_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno_error();
  }
  return {};
}

std::expected<void, Error> send_all(int socket_fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (count == 0) return std::unexpected(Error::io(IoError::write_zero()));
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

std::expected<void, Error> create_private_directories(const std::filesystem::path& directory) {
  // Filled while walking up to the first path that exists, then created downwards. For a/b/c with
  // only a present it holds a/b/c and a/b, and the reversed loop makes a/b first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path current = directory; !current.empty();
       current = current.parent_path()) {
    struct stat status {};
    if (::stat(current.c_str(), &status) == 0) {
      // Only the full path is checked; an ancestor that is a plain file also ends the walk, and
      // mkdir below it then fails with ENOTDIR.
      if (current == directory && !S_ISDIR(status.st_mode)) {
        return std::unexpected(Error::io(std::make_error_code(std::errc::not_a_directory)));
      }
      break;
    }
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder meanwhile, and because a
    // trailing slash lists it twice: a/b/ gives a/b/ and a/b.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  }
  return {};
}

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
  const auto fd = TRY(FileDescriptor::open(path, O_RDONLY));
  return read_to_end(fd.get());
}

std::expected<void, Error> replace_file_through(const std::filesystem::path& temporary,
                                                const std::filesystem::path& target,
                                                std::string_view bytes, mode_t mode, Flush flush) {
  // Declared before pending, so it is destroyed after it and the directory is still open while the
  // temporary is removed.
  const FileDescriptor directory = TRY(open_parent(temporary));
  auto pending =
      TRY(TemporaryFile::create_named(directory.get(), temporary.filename().native(), mode));
  if (flush == Flush::kNone) {
    TRY(write_all(pending->fd(), bytes));
    TRY(pending->close());
  } else {
    // The flush comes before the rename: the other order could leave the target name on incomplete
    // content after a crash.
    TRY(write_sync_close(*pending, bytes));
  }
  TRY(pending->rename_to_path(target));
  if (flush == Flush::kFileAndDirectory) TRY(sync_directory(target.parent_path()));
  return {};
}

std::expected<void, Error> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        mode_t mode) {
  const FileDescriptor directory = TRY(open_parent(target));
  const std::string name = target.filename().native();
  auto pending = TRY(TemporaryFile::create_in(directory.get(), name, mode));
  TRY(write_sync_close(*pending, bytes));
  return pending->rename_to(name);
}

std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes, mode_t mode) {
  const FileDescriptor directory = TRY(open_parent(target));
  const std::string name = target.filename().native();
  auto pending = TRY(TemporaryFile::create_in(directory.get(), name, mode));
  TRY(write_sync_close(*pending, bytes));
  // The check for an existing name belongs to this last step, so the bytes are written and flushed
  // even when the result is false.
  return pending->rename_if_absent(name);
}

}  // namespace tavolen::base
