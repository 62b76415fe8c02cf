#include "core/rollout/transcript_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file.h"
#include "core/rollout/transcript_file.h"

namespace tavolen::core::rollout {
namespace {

// The size of a read; a line longer than this grows the buffer to hold it.
constexpr std::size_t kLineBlock = 256 * 1024;

TranscriptLine ended_line(std::string_view text, std::size_t offset) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  return TranscriptLine{text, offset, true};
}

// Gives the ended lines of `text` (which begins at `offset` in the
// transcript); returns how many of its bytes they took.
std::size_t give_ended_lines(std::string_view text, std::size_t offset,
                             const TranscriptLineSink& each) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return start;
    each(ended_line(text.substr(start, end - start), offset + start));
    start = end + 1;
  }
}

}  // namespace

void for_each_transcript_line(std::string_view text, const TranscriptLineSink& each) {
  const std::size_t taken = give_ended_lines(text, 0, each);
  if (taken < text.size()) each(TranscriptLine{text.substr(taken), taken, false});
}

std::expected<void, IoError> for_each_transcript_file_line(const std::filesystem::path& path,
                                                           const TranscriptLineSink& each) {
  auto opened = open_transcript_descriptor(path, O_RDONLY);
  if (!opened) return std::unexpected(std::move(opened).error());
  const int fd = opened->get();
  std::string buffer(kLineBlock, '\0');
  std::size_t filled = 0;  // bytes of the buffer holding text not given yet
  std::size_t offset = 0;  // where the buffer's first byte stands in the file
  for (;;) {
    if (filled == buffer.size()) buffer.resize(buffer.size() * 2);  // one line fills it
    const ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (count == 0) break;
    // Only the bytes just read can end a line: what came before holds none.
    const std::size_t searched_from = filled;
    filled += static_cast<std::size_t>(count);
    if (std::memchr(buffer.data() + searched_from, '\n', filled - searched_from) == nullptr) {
      continue;
    }
    const std::size_t taken =
        give_ended_lines(std::string_view(buffer.data(), filled), offset, each);
    std::memmove(buffer.data(), buffer.data() + taken, filled - taken);
    filled -= taken;
    offset += taken;
  }
  if (filled > 0) each(TranscriptLine{std::string_view(buffer.data(), filled), offset, false});
  return {};
}

}  // namespace tavolen::core::rollout
