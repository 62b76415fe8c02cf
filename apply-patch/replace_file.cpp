#include "apply-patch/replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/temporary_file.h"

namespace tavolen::apply_patch {
namespace {

namespace fs = std::filesystem;

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinkHops = 40;

std::error_code errno_code() { return std::error_code(errno, std::system_category()); }

// The code of a failure of the shared file helpers.
std::error_code code_of(const base::Error& error) {
  const base::IoError* io = error.io_error();
  return io ? io->code : std::make_error_code(std::errc::io_error);
}

// Removes what a short write took from the front of the batch.
void drop_written(std::vector<iovec>& batch, std::size_t written) {
  std::size_t done = 0;
  while (done < batch.size() && written >= batch[done].iov_len) written -= batch[done++].iov_len;
  batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(done));
  if (!batch.empty()) {
    batch.front().iov_base = static_cast<char*>(batch.front().iov_base) + written;
    batch.front().iov_len -= written;
  }
}

// Writes the chunks in order, as many per call as the system takes.
std::error_code write_chunks(int fd, std::span<const std::string_view> chunks) {
  constexpr std::size_t kMostPerCall = 1024;  // IOV_MAX on Linux
  std::vector<iovec> batch;
  std::size_t next = 0;
  while (next < chunks.size() || !batch.empty()) {
    while (batch.size() < kMostPerCall && next < chunks.size()) {
      const std::string_view chunk = chunks[next++];
      if (!chunk.empty()) batch.push_back({const_cast<char*>(chunk.data()), chunk.size()});
    }
    if (batch.empty()) break;
    const ssize_t written = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    drop_written(batch, static_cast<std::size_t>(written));
  }
  return {};
}

// Where writing `target` in place would put the bytes: its symbolic links
// followed to the last one's destination, which need not exist.
std::expected<fs::path, std::error_code> follow_links(const fs::path& target) {
  fs::path current = target;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0)
      return errno == ENOENT ? std::expected<fs::path, std::error_code>(current)
                             : std::unexpected(errno_code());
    if (!S_ISLNK(status.st_mode)) return current;
    std::error_code error;
    const fs::path link = fs::read_symlink(current, error);
    if (error) return std::unexpected(error);
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

// Carries the replaced file's owner and mode over to its successor, in this
// order since a change of owner may clear the set-id bits. Changing the owner
// needs privileges the caller may lack; the file then belongs to the caller,
// as any file it creates.
std::error_code keep_attributes(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
    (void)::fchown(fd, old.st_uid, old.st_gid);
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno_code();
  return {};
}

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes) {
  return replace_file(target, std::span<const std::string_view>(&bytes, 1));
}

std::expected<void, std::error_code> replace_file(const fs::path& target,
                                                  std::span<const std::string_view> chunks) {
  auto destination = follow_links(target);
  if (!destination) return std::unexpected(destination.error());
  const fs::path parent = destination->parent_path();
  const base::FileDescriptor directory(
      ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return std::unexpected(errno_code());
  return replace_file_in(directory.get(), destination->filename().string(), chunks);
}

std::expected<void, std::error_code> replace_file_in(int directory, const std::string& name,
                                                     std::span<const std::string_view> chunks) {
  // The directory itself (an empty name) is no file.
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (name.find('/') != std::string::npos)
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));

  struct stat old {};
  const bool exists = ::fstatat(directory, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(errno_code());
  if (exists && S_ISDIR(old.st_mode))
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  const bool regular = exists && S_ISREG(old.st_mode);
  // Renaming needs only the directory's permission; a file the caller could
  // not write in place stays as it is.
  if (regular && ::faccessat(directory, name.c_str(), W_OK, 0) != 0)
    return std::unexpected(errno_code());

  // A fresh hidden name in the destination's directory, so nothing that
  // exists is ever opened for writing; it borrows at most the start of the
  // destination's name, so a name near the system's length limit can still
  // be replaced.
  auto temp = base::TemporaryFile::create_in(directory, name);
  if (!temp) return std::unexpected(code_of(temp.error()));
  if (regular) {
    if (const std::error_code error = keep_attributes((*temp)->fd(), old))
      return std::unexpected(error);
  }
  if (const std::error_code error = write_chunks((*temp)->fd(), chunks))
    return std::unexpected(error);
  if (auto closed = (*temp)->close(); !closed) return std::unexpected(code_of(closed.error()));
  if (auto renamed = (*temp)->rename_to(name); !renamed)
    return std::unexpected(code_of(renamed.error()));
  return {};
}

}  // namespace tavolen::apply_patch
