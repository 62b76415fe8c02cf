#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tavolen::core::rollout {

// What identifies a transcript file's state on disk: which file it is, how
// long it is and when it was last modified. Another write, a replacement or
// an edit changes at least one of them.
struct TranscriptStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;

  friend bool operator==(const TranscriptStamp&, const TranscriptStamp&) = default;
};

// The stamp of the open file `fd`; none when it cannot be read.
std::optional<TranscriptStamp> stamp_of_descriptor(int fd);

}  // namespace tavolen::core::rollout
