#include "core/rollout/read_rollout.h"

#include <optional>
#include <utility>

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

IoError not_utf8() {
  return io_error(IoErrorKind::kInvalidData, "stream did not contain valid UTF-8");
}

}  // namespace

std::expected<RolloutContents, IoError> parse_rollout_text(std::string_view text) {
  // The text must be UTF-8 as a whole, which is checked only when a line
  // fails: every line that reads is UTF-8 already (the JSON reader refuses
  // anything else, and so does the blank-line test), so a text that reads to
  // its end needs no second pass over its bytes.
  std::optional<SessionMeta> meta;
  std::vector<RolloutItem> items;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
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
      if (!base::is_valid_utf8(text)) return std::unexpected(not_utf8());
      const IoErrorKind kind =
          decoded.error().unexpected_end ? IoErrorKind::kUnexpectedEof : IoErrorKind::kInvalidData;
      return std::unexpected(io_error(kind, std::move(decoded.error().message)));
    }
    if (auto* header = std::get_if<SessionMeta>(&decoded->value)) {
      meta = std::move(*header);
    } else {
      items.push_back(std::move(std::get<RolloutItem>(decoded->value)));
    }
  }
  if (!meta) return std::unexpected(io_error(IoErrorKind::kInvalidData, std::string(kMissingMeta)));
  return RolloutContents{std::move(*meta), std::move(items)};
}

std::expected<RolloutContents, IoError> read_rollout_lines(const std::filesystem::path& path) {
  const std::string text = TRY(is_gzip_name(path) ? read_gzip_file(path) : read_whole_file(path));
  return parse_rollout_text(text);
}

}  // namespace tavolen::core::rollout
