/*
 * Opens transcripts and changes them through a single appending descriptor. Both factories pass
 * through open_with, which has open_transcript_descriptor check and open the path, then hands the
 * descriptor to a TranscriptFile that owns it. From there write_all adds bytes at the end and
 * cut_to sets the length.
 */
#include "core/rollout/transcript_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file.h"
#include "base/try.h"
#include "core/rollout/io_error_kind.h"

namespace tavolen::core::rollout {
namespace {

std::expected<TranscriptFile, IoError> open_with(const std::filesystem::path& path, int flags) {
  auto fd = open_transcript_descriptor(path, flags);
  if (!fd) return std::unexpected(std::move(fd).error());
  return TranscriptFile::adopt(fd->release());
}

}  // namespace

std::expected<base::FileDescriptor, IoError> open_transcript_descriptor(
    const std::filesystem::path& path, int flags) {
  // c_str() is read only up to the first NUL, so without this check open would act on a shorter
  // path than the one given.
  TRY(check_path(path));
  int fd = -1;
  do {
    // A transcript holds a whole conversation: readable by its owner only.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return base::FileDescriptor(fd);
}

std::expected<void, IoError> check_path(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(
        io_error(IoErrorKind::kInvalidInput, "file name contained an unexpected NUL byte"));
  }
  return {};
}

std::expected<TranscriptFile, IoError> TranscriptFile::create(const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
}

std::expected<TranscriptFile, IoError> TranscriptFile::open_for_append(
    const std::filesystem::path& path) {
  return open_with(path, O_WRONLY | O_APPEND);
}

std::expected<void, IoError> TranscriptFile::write_all(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // The error is built from errno before the lseek and ftruncate below can overwrite it.
    IoError failure = count == 0 ? io_error(IoErrorKind::kWriteZero, "failed to write whole buffer")
                                 : IoError::from_errno(errno);
    if (written > 0) {
      // In append mode the offset now stands at the end of the torn part.
      const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
      // If a 100-byte file took 40 of 60 bytes before the failure, end is 140 and the file is cut
      // back to 100. Where the descriptor cannot seek, end is -1 and nothing is cut.
      if (end >= static_cast<off_t>(written)) {
        (void)::ftruncate(fd_.get(), end - static_cast<off_t>(written));
      }
    }
    return std::unexpected(std::move(failure));
  }
  return {};
}

std::expected<void, IoError> TranscriptFile::cut_to(std::size_t size) {
  int result = 0;
  do {
    // ftruncate can also lengthen a file, padding it with zero bytes, so size must not exceed the
    // current length.
    result = ::ftruncate(fd_.get(), static_cast<off_t>(size));
  } while (result < 0 && errno == EINTR);
  if (result < 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace tavolen::core::rollout
