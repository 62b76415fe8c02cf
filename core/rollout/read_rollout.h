#pragma once

#include <expected>
#include <filesystem>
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

  friend bool operator==(const RolloutContents&, const RolloutContents&) = default;
};

inline constexpr std::string_view kMissingMeta = "rollout is missing its meta header";

// True when the path's last component is a file name whose extension (the
// text after its last dot, case-sensitive) is exactly "gz". A name whose only
// dot is its first character has no extension.
bool is_gzip_name(const std::filesystem::path& path);

// Reads a whole transcript (gzip-decoded when is_gzip_name holds). The first
// line that cannot be read ends the read: kind unexpected-end-of-file for a
// line torn inside a JSON value, invalid-data for every other bad line, for
// text that is not UTF-8 and for a transcript without a meta line. Blocking.
std::expected<RolloutContents, IoError> read_rollout_lines(const std::filesystem::path& path);

// The same rules over a transcript's text already in memory.
std::expected<RolloutContents, IoError> parse_rollout_text(std::string_view text);

}  // namespace tavolen::core::rollout
