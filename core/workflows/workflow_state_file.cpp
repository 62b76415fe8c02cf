/*
 * Connects WorkflowState to its file on disk. Reading keeps three outcomes apart, namely no file,
 * a file that cannot be read and text that is not a state, while writing hands the finished text
 * to the atomic file writer.
 */
#include "core/workflows/workflow_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/try.h"
#include "core/vault/atomic_file.h"

namespace tavolen::core::workflows {
namespace {

// The file's bytes; none when it does not exist.
std::expected<std::optional<std::string>, Error> read_state_if_present(
    const std::filesystem::path& path) {
  auto fd = base::FileDescriptor::open(path, O_RDONLY);
  if (!fd) {
    const auto* io = fd.error().io_error();
    if (io && io->code == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(std::move(fd).error());
  }
  // Only a failed open can mean "no file". A directory at this path can be opened for reading but
  // not read, so it ends here as an error.
  auto bytes = base::read_to_end(fd->get());
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return std::move(*bytes);
}

}  // namespace

std::expected<std::optional<WorkflowState>, Error> read_workflow_state(
    const std::filesystem::path& path) {
  const std::optional<std::string> text = TRY(read_state_if_present(path));
  if (!text) return std::nullopt;
  auto state = WorkflowState::from_json_text(*text);
  // An empty file counts as malformed, not as missing.
  if (!state) return std::unexpected(Error::serde(std::move(state.error())));
  return std::optional<WorkflowState>(*state);
}

std::expected<void, Error> write_workflow_state(const std::filesystem::path& path,
                                                const WorkflowState& state) {
  // No lock is taken here: the rename covers one write, so callers that read, change and write
  // back must serialise those steps themselves.
  return vault::write_file_atomically(path, state.to_pretty_json());
}

}  // namespace tavolen::core::workflows
