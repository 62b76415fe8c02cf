#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/file.h"

namespace tavolen::base {

// Files opened beneath an open directory. A path is first checked (where it
// leads, which links it passes) and then used; between the two another
// process may swap a folder for a link. Every call here resolves its path
// relative to a directory descriptor with openat2(2), refusing an absolute
// path, a ".." above the directory, any symbolic link and the /proc magic
// links, so the I/O lands where the check looked or nowhere.

// A path beneath an open directory, which it keeps open.
struct PathBeneath {
  FileDescriptor directory;
  std::filesystem::path relative;  // empty: the directory itself
};

// The error of an open that would have left its directory or passed a link:
// "path leads out of its folder or through a symbolic link".
std::error_code escape_error_code();
bool is_escape(const Error& error);

// The directory at `path` as an O_PATH descriptor; links on the way are
// followed (the caller trusts this path: it is a root, not model input).
std::expected<FileDescriptor, Error> open_directory(const std::filesystem::path& path);

// openat2(2) of `relative` beneath `directory` (O_CLOEXEC added). An empty
// path opens the directory itself.
std::expected<FileDescriptor, Error> open_beneath(int directory,
                                                  const std::filesystem::path& relative, int flags,
                                                  mode_t mode = 0);

// The folder `relative` beneath `directory` as an O_PATH descriptor, made
// with its missing parents (mode 0777 less the umask), one name at a time.
std::expected<FileDescriptor, Error> make_directories_beneath(
    int directory, const std::filesystem::path& relative);

// Replaces (or creates) the entry `name` of `directory` with a file holding
// the bytes, never torn: a fresh hidden file in that directory (exclusive
// creation, `mode` less the umask) is written, flushed and renamed over the
// name in the same directory. A link named `name` is replaced, not followed.
std::expected<void, Error> replace_file_beneath(int directory, const std::string& name,
                                                std::string_view bytes, mode_t mode = 0666);

}  // namespace tavolen::base
