/*
 * Resolves paths against a directory descriptor and lets the kernel enforce the limits during the
 * open itself, leaving no gap between check and use. open_beneath is the base:
 * make_directories_beneath walks a path by calling it for one name at a time, and
 * replace_file_beneath works on a single name in a directory already opened. Refusals of the path
 * itself become one escape error that is_escape recognizes; other failures keep their errno.
 */
#include "base/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/temporary_file.h"
#include "base/try.h"

namespace tavolen::base {
namespace {

namespace fs = std::filesystem;

class EscapeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "beneath"; }
  std::string message(int) const override {
    return "path leads out of its folder or through a symbolic link";
  }
};

// The default argument reads errno at the place of the call, so no call that may change errno can
// come between the failure and this one.
std::unexpected<Error> beneath_errno_error(int error_number = errno) {
  return std::unexpected(Error::io(IoError::from_errno(error_number)));
}

// openat2 reports a resolution that left the directory as EXDEV and a link
// met under RESOLVE_NO_SYMLINKS as ELOOP; both mean the path is not where it
// was checked to be.
std::unexpected<Error> open_failure(int error_number) {
  if (error_number == EXDEV || error_number == ELOOP) {
    return std::unexpected(Error::io(IoError::from(escape_error_code())));
  }
  return beneath_errno_error(error_number);
}

}  // namespace

// Error categories compare by address, so the single static instance is what lets is_escape match
// by equality. The value is 1 because a code of 0 would test as no error.
std::error_code escape_error_code() {
  static const EscapeCategory category;
  return std::error_code(1, category);
}

bool is_escape(const Error& error) {
  const IoError* io = error.io_error();
  return io != nullptr && io->code == escape_error_code();
}

std::expected<FileDescriptor, Error> open_directory(const fs::path& path) {
  return FileDescriptor::open(path, O_PATH | O_DIRECTORY);
}

std::expected<FileDescriptor, Error> open_beneath(int directory, const fs::path& relative,
                                                  int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // The kernel refuses a mode unless the open may create a file.
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // The kernel answers an empty path with ENOENT, so the directory itself is asked for as ".".
  const char* text = relative.empty() ? "." : relative.c_str();
  // EAGAIN: a rename elsewhere in the tree raced a ".." step; try again a
  // few times before giving up.
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, directory, text, &how, sizeof how);
    if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
    // Attempts 0 to 15 retry on EAGAIN, and the next EAGAIN is returned as an error. EINTR is
    // retried without limit, though it advances the same counter.
    if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
    return open_failure(errno);
  }
}

std::expected<FileDescriptor, Error> make_directories_beneath(int directory,
                                                              const fs::path& relative) {
  auto current = TRY(open_beneath(directory, {}, O_PATH | O_DIRECTORY));
  for (const fs::path& name : relative) {
    // A trailing slash makes the path iteration end with an empty name. A ".." is not skipped:
    // each name is opened beneath the folder reached so far, so even "a/../b" is refused.
    if (name.empty() || name == ".") continue;
    auto next = open_beneath(current.get(), name, O_PATH | O_DIRECTORY);
    if (!next) {
      const IoError* io = next.error().io_error();
      if (io == nullptr || io->code != std::errc::no_such_file_or_directory) {
        return std::unexpected(next.error());
      }
      // EEXIST means another process made the entry after the failed open; the open below then
      // decides whether it is a real folder or a link.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return beneath_errno_error();
      }
      next = open_beneath(current.get(), name, O_PATH | O_DIRECTORY);
      if (!next) return std::unexpected(next.error());
    }
    current = std::move(*next);
  }
  return current;
}

std::expected<void, Error> replace_file_beneath(int directory, const std::string& name,
                                                std::string_view bytes, mode_t mode) {
  // The name must be one entry of this directory, since a slash would let it reach into another
  // folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return beneath_errno_error(EINVAL);
  }
  const auto temporary = TRY(TemporaryFile::create_in(directory, name, mode));
  TRY(write_all(temporary->fd(), bytes));
  // The data is flushed before the rename, and a failure up to here returns with the old entry
  // still in place.
  TRY(temporary->sync_and_close());
  return temporary->rename_to(name);
}

}  // namespace tavolen::base
