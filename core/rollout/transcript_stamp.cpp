/*
 * Reads an open file's identity, size and modification time in one fstat.
 */
#include "core/rollout/transcript_stamp.h"

#include <sys/stat.h>

namespace tavolen::core::rollout {

std::optional<TranscriptStamp> stamp_of_descriptor(int fd) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return std::nullopt;
  // Widened before multiplying: 2 s and 5 ns give 2'000'000'005.
  return TranscriptStamp{
      status.st_dev, status.st_ino, status.st_size,
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace tavolen::core::rollout
