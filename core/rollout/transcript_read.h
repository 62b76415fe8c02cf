#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/rollout/read_rollout.h"
#include "core/rollout/session_meta.h"

namespace tavolen::core::rollout {

// Whether a read keeps the model requests. Left out, their lines are checked
// as any other (a damaged one skipped with its warning, a torn one set
// aside) but their bodies, most of a transcript's bytes, are never built.
enum class ModelRequests { kKept, kLeftOut };

// The reads of read_rollout.h, with the model requests kept or left out.
std::expected<RolloutContents, IoError> parse_rollout_text(
    std::string_view text, std::string_view origin, const std::optional<SessionMeta>& known_head,
    ModelRequests requests);
std::expected<RolloutContents, IoError> read_rollout_lines(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head,
    ModelRequests requests);

// A transcript file read for the writer that reopens it: its contents and
// how its text ends.
struct TranscriptRead {
  RolloutContents contents;
  std::string torn_tail;         // the bytes of the torn last line, if any
  bool ends_unfinished = false;  // the text's last byte is not a line feed
};

// The rules of read_rollout_lines over a plain (not gzip-compressed) file,
// read a block at a time: beside what it keeps, it holds only a block and
// the longest line in memory, never the whole text. Blocking.
std::expected<TranscriptRead, IoError> read_transcript_file(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head,
    ModelRequests requests);

}  // namespace tavolen::core::rollout
