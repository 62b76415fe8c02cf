#pragma once

// Reads a file of /proc/<pid>/ for the tests that look for Chromium's
// processes. Such a process may end between the listing of /proc and the
// read, or during it: the open fails (ENOENT) or the read does (ESRCH). A
// stream would throw on the failed read; here the file reads as absent, and
// its process counts as gone.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace tavolen::app::chromium::live_test {

// All of `fd` from where it stands; none when a read fails. Leaves `fd` open.
inline std::optional<std::string> read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The file's text; none when it cannot be opened or read whole.
inline std::optional<std::string> read_process_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto text = read_to_end(fd);
  ::close(fd);
  return text;
}

}  // namespace tavolen::app::chromium::live_test
