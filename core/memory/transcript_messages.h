#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tavolen::core::memory {

// One user or assistant message of a transcript, in file order.
struct TranscriptMessage {
  std::string role;  // "user" or "assistant"
  std::string content;

  friend bool operator==(const TranscriptMessage&, const TranscriptMessage&) = default;
};

// Reads a whole transcript (JSON lines: a "meta" header and "item" lines;
// gzip-compressed when the file's extension is "gz") and returns its user
// and assistant messages in file order. Every line is checked, so a torn or
// damaged transcript, or one without a header, is an error (its text).
// Only what the episodic backfill needs is returned.
std::expected<std::vector<TranscriptMessage>, std::string> read_transcript_messages(
    const std::filesystem::path& path);

}  // namespace tavolen::core::memory
