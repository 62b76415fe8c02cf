/*
 * Reads a bounded beginning of a file as displayable text, and tells whether a folder is the root
 * of a repository. A preview passes checks on the name, the path and then the opened descriptor
 * before a byte is read.
 */
#include "app/import/text_preview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/import/local_import.h"
#include "base/file.h"
#include "base/utf8.h"

namespace tavolen::app::import {

namespace {

base::Error preview_refusal(const char* text) { return base::Error::internal(text); }

// Must be called right after the failing system call, before anything else can change errno.
base::Error preview_io_error() { return base::Error::io(base::IoError::from_errno(errno)); }

}  // namespace

std::expected<std::string, base::Error> read_text_preview(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes) {
  const auto name = final_name(path);
  if (name && base::is_valid_utf8(*name) && name->starts_with('.')) {
    return std::unexpected(preview_refusal("hidden or Tavolen-managed file"));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(preview_io_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(preview_refusal("not a regular file"));
  // O_NOFOLLOW fails on a link put there since the check above, and O_NONBLOCK keeps the open from
  // waiting on a pipe that has no writer.
  auto fd = base::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return std::unexpected(std::move(fd).error());
  // The descriptor's own file decides: the path may have changed since.
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(preview_io_error());
  if (!S_ISREG(info.st_mode)) return std::unexpected(preview_refusal("not a regular file"));

  std::string bytes;
  // The file's size bounds the buffer, whatever the limit asked.
  bytes.reserve(std::min<std::uint64_t>(max_bytes, static_cast<std::uint64_t>(info.st_size)));
  std::string chunk(std::size_t{64} * 1024, '\0');
  while (bytes.size() < max_bytes) {
    // Keeps the total within the limit: with 100000 bytes allowed and 65536 read, the next request
    // is for 34464. A short read just leads to another round.
    const std::size_t want = std::min<std::uint64_t>(chunk.size(), max_bytes - bytes.size());
    auto got = base::read_some(fd->get(), std::span<char>(chunk.data(), want));
    if (!got) return std::unexpected(std::move(got).error());
    if (*got == 0) break;
    bytes.append(chunk.data(), *got);
  }
  // Converted only once complete, so a character split between two chunks stays whole.
  return base::to_lossy_utf8(bytes);
}

bool is_git_repo_root(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const std::filesystem::path git = path / ".git";
  if (::stat(git.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) || S_ISREG(info.st_mode);
}

}  // namespace tavolen::app::import
