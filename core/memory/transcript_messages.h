#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace tavolen::core::memory {

// One user or assistant message of a transcript, in file order.
struct TranscriptMessage {
  std::string role;  // "user" or "assistant"
  std::string content;

  friend bool operator==(const TranscriptMessage&, const TranscriptMessage&) = default;
};

// The user and assistant messages of a whole transcript, in file order, read
// by the transcript reader with all its checks: a torn or damaged transcript,
// or one without a header, is the reader's I/O error. Only what the episodic
// backfill needs is returned.
std::expected<std::vector<TranscriptMessage>, Error> read_transcript_messages(
    const std::filesystem::path& path);

}  // namespace tavolen::core::memory
