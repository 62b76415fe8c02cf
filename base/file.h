#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::base {

// The one layer over POSIX files. Every call retries on EINTR; failures are
// I/O errors with the system's text ("No such file or directory (os error 2)").

// An open file descriptor, closed when dropped.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  // open(2) with O_CLOEXEC added.
  static std::expected<FileDescriptor, Error> open(const std::filesystem::path& path, int flags,
                                                   mode_t mode = 0);

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, reporting what close(2) reports.
  std::expected<void, Error> close();

 private:
  int fd_ = -1;
};

// The two ends of a pipe, each closed when dropped.
struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

// pipe2(2) with both ends close-on-exec: a child gets an end only where its
// spawn plan places it.
std::expected<Pipe, Error> make_pipe();

// One read(2) of at most out.size() bytes: the count read, 0 at the end.
std::expected<std::size_t, Error> read_some(int fd, std::span<char> out);

// Reads until the end of the file.
std::expected<std::string, Error> read_to_end(int fd);

// Writes every byte. A write(2) that accepts nothing is `IoError::write_zero()`.
std::expected<void, Error> write_all(int fd, std::string_view bytes);

// Flushes the file (or a directory's entries) to the disk, again when a
// signal interrupts the flush.
std::expected<void, Error> sync_to_disk(int fd);

// Writes every byte to a socket; a peer that has gone is an error
// ("Broken pipe (os error 32)"), never a SIGPIPE.
std::expected<void, Error> send_all(int socket_fd, std::string_view bytes);

// Creates `directory` and its missing ancestors, each with mode 0700, so what
// the app keeps there is never readable through a folder it made; existing
// folders keep their permissions.
std::expected<void, Error> create_private_directories(const std::filesystem::path& directory);

// The whole content of the file at `path`.
std::expected<std::string, Error> read_file(const std::filesystem::path& path);

// How far a replaced file is flushed before the call returns.
enum class Flush {
  kNone,              // renamed into place unflushed: atomic, not durable
  kFile,              // the new content reaches the device before the rename
  kFileAndDirectory,  // and then the directory, so the rename itself is stable
};

// Replaces (or creates) the file at `target` so that readers see either the
// old content or the whole new one, never a torn file: the bytes go to the new
// file `temporary` (created exclusively with `mode`, narrowed by the umask),
// are flushed as `flush` says, and `temporary` is renamed over the target. A
// symbolic link at `target` is replaced, not followed. On failure the
// temporary file is removed. The temporary must be in the target's file system.
// A failed directory flush is reported although the new content is in place.
std::expected<void, Error> replace_file_through(const std::filesystem::path& temporary,
                                                const std::filesystem::path& target,
                                                std::string_view bytes, mode_t mode,
                                                Flush flush = Flush::kFile);

// replace_file_through with a fresh hidden temporary name beside the target
// (base::temporary_name_for).
std::expected<void, Error> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                        mode_t mode = 0666);

// Puts a complete file with the bytes at `target` only when nothing has that
// name yet (a dangling symbolic link counts as taken). Returns true when the
// file was created and false when the name was taken; never overwrites.
std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes, mode_t mode = 0666);

}  // namespace tavolen::base
