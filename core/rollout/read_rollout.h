#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/rollout/rollout_item.h"
#include "core/rollout/session_meta.h"

namespace tavolen::core::rollout {

// What a whole transcript holds: its header and its items in file order.
struct RolloutContents {
  SessionMeta meta;
  std::vector<RolloutItem> items;
  // Where an incomplete last line begins (a write cut short by a crash),
  // as a byte offset into the text; that line is not among the items.
  std::optional<std::size_t> torn_tail_at = std::nullopt;
  // The file holds no meta line (it is empty, or its first line was torn):
  // `meta` is the head the caller knew for it.
  bool head_rebuilt = false;

  friend bool operator==(const RolloutContents&, const RolloutContents&) = default;
};

inline constexpr std::string_view kMissingMeta = "rollout is missing its meta header";

// True when the path's last component is a file name whose extension (the
// text after its last dot, case-sensitive) is exactly "gz". A name whose only
// dot is its first character has no extension.
bool is_gzip_name(const std::filesystem::path& path);

// Reads a whole transcript (gzip-decoded when is_gzip_name holds). Every
// complete line that reads is kept. A last line without its line feed that
// does not read is a write cut short: it is set aside (`torn_tail_at`), not
// fatal. Any other line that does not read (bad JSON, not UTF-8, unknown
// kind) is skipped with a warning in the log naming its line number. A file
// without a meta line (empty, or its first line torn by a crash while the
// thread was created) takes `known_head`, what its thread's owner knows of
// it, with `head_rebuilt` set: a thread must not be lost for its header. Fails
// only when the file cannot be read, or holds no meta line and no head is
// known (kind invalid-data, kMissingMeta). Blocking.
std::expected<RolloutContents, IoError> read_rollout_lines(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head = std::nullopt);

// The same rules over a transcript's text already in memory; `origin` names
// the transcript in the log's warnings.
std::expected<RolloutContents, IoError> parse_rollout_text(
    std::string_view text, std::string_view origin = "transcript",
    const std::optional<SessionMeta>& known_head = std::nullopt);

}  // namespace tavolen::core::rollout
