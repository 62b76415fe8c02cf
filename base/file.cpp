#include "base/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/temporary_name.h"
#include "base/try.h"

namespace tavolen::base {
namespace {

std::unexpected<Error> errno_error(int error_number = errno) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

// A temporary file being written: removed on drop unless it was handed on.
class PendingFile {
 public:
  PendingFile(FileDescriptor fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    fd_ = FileDescriptor();
    if (!kept_) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }

  std::expected<void, Error> write_sync_close(std::string_view bytes) {
    TRY(write_all(fd_.get(), bytes));
    if (::fsync(fd_.get()) != 0) return errno_error();
    return fd_.close();
  }

  // The file now lives under another name (or is left for the caller).
  void keep() { kept_ = true; }

 private:
  FileDescriptor fd_;
  std::filesystem::path path_;
  bool kept_ = false;
};

std::expected<std::unique_ptr<PendingFile>, Error> create_exclusive(
    const std::filesystem::path& path, mode_t mode) {
  auto fd = TRY(FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, mode));
  return std::make_unique<PendingFile>(std::move(fd), path);
}

// A new, exclusively created, hidden file in the target's directory.
std::expected<std::unique_ptr<PendingFile>, Error> create_temporary_beside(
    const std::filesystem::path& target, mode_t mode) {
  const std::filesystem::path directory = target.parent_path();
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::filesystem::path candidate = directory / temporary_name_for(target.filename().native());
    auto fd = FileDescriptor::open(candidate, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd) return std::make_unique<PendingFile>(std::move(*fd), std::move(candidate));
    const IoError* io = fd.error().io_error();
    if (io == nullptr || io->code != std::errc::file_exists) return std::unexpected(fd.error());
  }
  return std::unexpected(Error::io(std::make_error_code(std::errc::file_exists)));
}

std::expected<void, Error> rename_into_place(PendingFile& pending,
                                             const std::filesystem::path& target) {
  if (::rename(pending.path().c_str(), target.c_str()) != 0) return errno_error();
  pending.keep();
  return {};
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
    if (count == 0) return std::unexpected(Error::io(IoError::write_zero()));
    bytes.remove_prefix(static_cast<std::size_t>(count));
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
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path current = directory; !current.empty();
       current = current.parent_path()) {
    struct stat status {};
    if (::stat(current.c_str(), &status) == 0) {
      if (current == directory && !S_ISDIR(status.st_mode)) {
        return std::unexpected(Error::io(std::make_error_code(std::errc::not_a_directory)));
      }
      break;
    }
    missing.push_back(current);
    if (current == current.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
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
                                                std::string_view bytes, mode_t mode) {
  auto pending = TRY(create_exclusive(temporary, mode));
  TRY(pending->write_sync_close(bytes));
  return rename_into_place(*pending, target);
}

std::expected<void, Error> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        mode_t mode) {
  auto pending = TRY(create_temporary_beside(target, mode));
  TRY(pending->write_sync_close(bytes));
  return rename_into_place(*pending, target);
}

std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes, mode_t mode) {
  auto pending = TRY(create_temporary_beside(target, mode));
  TRY(pending->write_sync_close(bytes));
  if (::renameat2(AT_FDCWD, pending->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
      0) {
    pending->keep();
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return errno_error();
  // File systems without the no-replace rename: a hard link also refuses an
  // existing name; the temporary name is removed afterwards either way.
  if (::link(pending->path().c_str(), target.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return errno_error();
}

}  // namespace tavolen::base
