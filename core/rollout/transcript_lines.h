#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::rollout {

// One line of a transcript's text. A line that ends with a line feed is
// given without it (and without a carriage return before it); the text's
// last line may lack its line feed, and is then given as it stands.
struct TranscriptLine {
  std::string_view text;
  std::size_t offset = 0;  // where the line begins in the transcript's text
  bool ended = true;       // false for a last line without its line feed
};

using TranscriptLineSink = std::function<void(const TranscriptLine&)>;

// Gives every line of the text to `each`, in order.
void for_each_transcript_line(std::string_view text, const TranscriptLineSink& each);

// The same over a file, read a block at a time: what it holds in memory is
// a block and the longest line, never the whole text, however long the
// transcript grew. Blocking.
std::expected<void, IoError> for_each_transcript_file_line(const std::filesystem::path& path,
                                                           const TranscriptLineSink& each);

}  // namespace tavolen::core::rollout
