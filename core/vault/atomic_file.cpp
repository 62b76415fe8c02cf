#include "core/vault/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <string>

#include "base/try.h"

namespace tavolen::core::vault {
namespace {

std::unexpected<Error> errno_error() {
  return std::unexpected(Error::io(std::error_code(errno, std::system_category())));
}

// Closes the descriptor and removes the temporary file unless it was handed on.
class TempFile {
 public:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
  }

  const std::filesystem::path& path() const { return path_; }

  std::expected<void, Error> write_and_close(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno_error();
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_) != 0) return errno_error();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return errno_error();
    return {};
  }

  // The file now lives under another name (or was removed by the caller).
  void release() { released_ = true; }

 private:
  int fd_;
  std::filesystem::path path_;
  bool released_ = false;
};

std::string random_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(generator() & 0xFFFFFFFF);
}

// A new, exclusively created, hidden file in the target's directory; the
// mode 0666 is narrowed by the process umask as for any new file.
std::expected<std::unique_ptr<TempFile>, Error> create_temp_beside(
    const std::filesystem::path& target) {
  const std::filesystem::path directory = target.parent_path();
  const std::string stem = "." + target.filename().string() + ".tmp-";
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::filesystem::path candidate = directory / (stem + random_suffix());
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<TempFile>(fd, std::move(candidate));
    if (errno != EEXIST) return errno_error();
  }
  return std::unexpected(Error::io(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

std::expected<void, Error> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  auto temp = TRY(create_temp_beside(target));
  TRY(temp->write_and_close(bytes));
  if (::rename(temp->path().c_str(), target.c_str()) != 0) return errno_error();
  temp->release();
  return {};
}

std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  auto temp = TRY(create_temp_beside(target));
  TRY(temp->write_and_close(bytes));
  if (::renameat2(AT_FDCWD, temp->path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
      0) {
    temp->release();
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return errno_error();
  // File systems without the no-replace rename: a hard link also refuses an
  // existing name; the temporary name is removed afterwards either way.
  if (::link(temp->path().c_str(), target.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return errno_error();
}

}  // namespace tavolen::core::vault
