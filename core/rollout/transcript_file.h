#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "core/error.h"
#include "core/rollout/transcript_stamp.h"

namespace tavolen::core::rollout {

// An open transcript file for writing: one descriptor, closed with the
// object. Every write appends (the descriptor is in append mode), so a line
// can never land on top of one written before it.
class TranscriptFile {
 public:
  // Creates the file, or truncates the one there (mode 0666 before the umask).
  static std::expected<TranscriptFile, IoError> create(const std::filesystem::path& path);
  // Opens an existing file for appending; never creates one.
  static std::expected<TranscriptFile, IoError> open_for_append(const std::filesystem::path& path);
  // Takes ownership of an open descriptor.
  static TranscriptFile adopt(int fd) { return TranscriptFile(base::FileDescriptor(fd)); }

  TranscriptFile() = default;

  bool is_open() const { return static_cast<bool>(fd_); }

  // The open file's stamp; none when closed or unreadable.
  std::optional<TranscriptStamp> stamp() const { return stamp_of_descriptor(fd_.get()); }

  // Writes all bytes, calling write again for the rest until none is left;
  // a write that accepts nothing fails with kind write-zero. When a write
  // fails after part of the bytes went in, that part is cut off again
  // (where the file can be truncated), so no torn line stays behind.
  std::expected<void, IoError> write_all(std::string_view bytes);

  // Cuts the file back to its first `size` bytes.
  std::expected<void, IoError> cut_to(std::size_t size);

  void close() { fd_ = base::FileDescriptor(); }

 private:
  explicit TranscriptFile(base::FileDescriptor fd) : fd_(std::move(fd)) {}

  base::FileDescriptor fd_;
};

// A path holding a NUL byte cannot name a file; checked before every open.
std::expected<void, IoError> check_path(const std::filesystem::path& path);

// open(2) of a transcript (its path checked first) with O_CLOEXEC, retried on
// EINTR; a file it creates is readable by its owner only.
std::expected<base::FileDescriptor, IoError> open_transcript_descriptor(
    const std::filesystem::path& path, int flags);

}  // namespace tavolen::core::rollout
