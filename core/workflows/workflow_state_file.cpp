#include "core/workflows/workflow_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/try.h"
#include "core/vault/atomic_file.h"

namespace tavolen::core::workflows {
namespace {

// The file's bytes; none when it does not exist.
std::expected<std::optional<std::string>, Error> read_if_present(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(Error::io(IoError::from_errno(errno)));
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int read_error = errno;
      ::close(fd);
      return std::unexpected(Error::io(IoError::from_errno(read_error)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::expected<std::optional<WorkflowState>, Error> read_workflow_state(
    const std::filesystem::path& path) {
  const std::optional<std::string> text = TRY(read_if_present(path));
  if (!text) return std::nullopt;
  auto state = WorkflowState::from_json_text(*text);
  if (!state) return std::unexpected(Error::serde(std::move(state.error())));
  return std::optional<WorkflowState>(std::move(*state));
}

std::expected<void, Error> write_workflow_state(const std::filesystem::path& path,
                                                const WorkflowState& state) {
  return vault::write_file_atomically(path, state.to_pretty_json());
}

}  // namespace tavolen::core::workflows
