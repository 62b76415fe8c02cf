#include "core/rollout/read_rollout.h"

#include <optional>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/rollout/gzip_file.h"
#include "core/rollout/io_error_kind.h"
#include "core/rollout/rollout_line_reader.h"
#include "core/rollout/transcript_file.h"

namespace tavolen::core::rollout {

bool is_gzip_name(const std::filesystem::path& path) {
  const std::string& whole = path.native();
  const std::size_t slash = whole.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(whole)
                                    : std::string_view(whole).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "gz";
}

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Why a line that did not read was skipped, for the log.
std::string skip_reason(std::string_view line, const LineError& error) {
  if (!base::is_valid_utf8(line)) return std::string(kNotUtf8);
  return error.message;
}

}  // namespace

std::expected<RolloutContents, IoError> parse_rollout_text(
    std::string_view text, std::string_view origin, const std::optional<SessionMeta>& known_head) {
  std::optional<SessionMeta> meta;
  std::vector<RolloutItem> items;
  std::optional<std::size_t> torn_tail_at;
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    const std::size_t line_start = start;
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    std::string_view line;
    if (!ended) {
      line = text.substr(start);
      end = text.size();
    } else {
      line = text.substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    start = end + 1;
    if (base::is_blank(line)) continue;  // (false for bytes that are not UTF-8)

    auto decoded = decode_rollout_line(line);
    if (!decoded) {
      if (!ended) {
        // Every line is written with its line feed in one write: a last
        // line without one that does not read is a write cut short.
        torn_tail_at = line_start;
        break;
      }
      // One damaged line must not cost the thread every line around it.
      base::log().warn("{}: line {} skipped: {}", origin, number,
                       skip_reason(line, decoded.error()));
      continue;
    }
    if (auto* header = std::get_if<SessionMeta>(&decoded->value)) {
      meta = std::move(*header);
    } else {
      items.push_back(std::move(std::get<RolloutItem>(decoded->value)));
    }
  }
  if (!meta) {
    if (!known_head) {
      return std::unexpected(io_error(IoErrorKind::kInvalidData, std::string(kMissingMeta)));
    }
    base::log().warn("{}: no meta line; read with the head its thread is known by", origin);
    return RolloutContents{*known_head, std::move(items), torn_tail_at, true};
  }
  return RolloutContents{std::move(*meta), std::move(items), torn_tail_at};
}

std::expected<RolloutContents, IoError> read_rollout_lines(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head) {
  const std::string text = TRY(is_gzip_name(path) ? read_gzip_file(path) : read_whole_file(path));
  return parse_rollout_text(text, path.native(), known_head);
}

}  // namespace tavolen::core::rollout
