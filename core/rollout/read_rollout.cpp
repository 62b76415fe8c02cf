/*
 * Turns a transcript into its header and items. Gzip files are decoded whole into memory and
 * parsed as text, while other files are fed line by line from the file reader; both routes push
 * their lines through a LineCollector, so the rules for skipped, torn and header lines are the
 * same. The collector must see the lines in file order, and its finish step, called once at the
 * end, settles which header is used or fails for want of one.
 */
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
#include "core/rollout/transcript_lines.h"
#include "core/rollout/transcript_read.h"

namespace tavolen::core::rollout {

// Only the text after the last slash counts, so "/s/a.gz/" gives an empty name and false. In
// "..gz" the last dot is at index 1, which leaves "gz" and gives true; in ".gz" it is at index 0
// and the answer is false.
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
  // Tested first, so bytes that are not UTF-8 are reported as such whatever the decoder's own
  // message says.
  if (!base::is_valid_utf8(line)) return std::string(kNotUtf8);
  return error.message;
}

// Takes a transcript's lines one by one, keeping what reads: a line that
// does not read is skipped with a warning, or set aside when it is a last
// line cut short.
class LineCollector {
 public:
  LineCollector(std::string_view origin, ModelRequests requests)
      : origin_(origin), requests_(requests) {}

  void take(const TranscriptLine& line) {
    // Counted before blank lines are dropped, so the number in a warning is the line's position in
    // the file.
    ++number_;
    if (torn_tail_at_ || base::is_blank(line.text)) return;  // (false for bytes that are not UTF-8)
    // A request that will be left out still goes through the decoder, so a fault in its body is
    // treated like one in any other line.
    const auto bodies =
        requests_ == ModelRequests::kKept ? RequestBodies::kBuilt : RequestBodies::kChecked;
    auto decoded = decode_rollout_line(line.text, bodies);
    if (!decoded) {
      if (!line.ended) {
        // Every line is written with its line feed in one write: a last
        // line without one that does not read is a write cut short.
        torn_tail_at_ = line.offset;
        torn_tail_ = line.text;
        return;
      }
      // One damaged line must not cost the thread every line around it.
      base::log().warn("{}: line {} skipped: {}", origin_, number_,
                       skip_reason(line.text, decoded.error()));
      return;
    }
    if (auto* header = std::get_if<SessionMeta>(&decoded->value)) {
      // A later header replaces an earlier one, and items read before any header stay in the list.
      meta_ = std::move(*header);
      return;
    }
    auto& item = std::get<RolloutItem>(decoded->value);
    if (requests_ == ModelRequests::kLeftOut &&
        std::holds_alternative<RolloutItem::ModelRequest>(item.value)) {
      return;
    }
    items_.push_back(std::move(item));
  }

  const std::string& torn_tail() const { return torn_tail_; }

  std::expected<RolloutContents, IoError> finish(const std::optional<SessionMeta>& known_head) && {
    // A header found in the transcript wins over the known head, which is only a fallback.
    if (!meta_) {
      if (!known_head) {
        return std::unexpected(io_error(IoErrorKind::kInvalidData, std::string(kMissingMeta)));
      }
      base::log().warn("{}: no meta line; read with the head its thread is known by", origin_);
      return RolloutContents{*known_head, std::move(items_), torn_tail_at_, true};
    }
    return RolloutContents{std::move(*meta_), std::move(items_), torn_tail_at_};
  }

 private:
  // A view, so the caller's name for the transcript must outlive the collector.
  std::string_view origin_;
  ModelRequests requests_;
  std::size_t number_ = 0;
  std::optional<SessionMeta> meta_;
  std::vector<RolloutItem> items_;
  std::optional<std::size_t> torn_tail_at_;
  std::string torn_tail_;
};

}  // namespace

std::expected<RolloutContents, IoError> parse_rollout_text(
    std::string_view text, std::string_view origin, const std::optional<SessionMeta>& known_head,
    ModelRequests requests) {
  LineCollector collector(origin, requests);
  for_each_transcript_line(text, [&](const TranscriptLine& line) { collector.take(line); });
  return std::move(collector).finish(known_head);
}

std::expected<RolloutContents, IoError> parse_rollout_text(
    std::string_view text, std::string_view origin, const std::optional<SessionMeta>& known_head) {
  return parse_rollout_text(text, origin, known_head, ModelRequests::kKept);
}

std::expected<TranscriptRead, IoError> read_transcript_file(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head,
    ModelRequests requests) {
  LineCollector collector(path.native(), requests);
  bool ends_unfinished = false;
  TRY(for_each_transcript_file_line(path, [&](const TranscriptLine& line) {
    // Overwritten on each line, so the last one decides. It is set apart from the collector
    // because a blank last line without a line feed is unfinished but not torn.
    ends_unfinished = !line.ended;
    collector.take(line);
  }));
  // Taken before the collector is given up to finish, whose result carries only the tail's offset
  // and not its text.
  std::string torn_tail = collector.torn_tail();
  auto contents = TRY(std::move(collector).finish(known_head));
  return TranscriptRead{std::move(contents), std::move(torn_tail), ends_unfinished};
}

std::expected<RolloutContents, IoError> read_rollout_lines(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head,
    ModelRequests requests) {
  if (is_gzip_name(path)) {
    const std::string text = TRY(read_gzip_file(path));
    return parse_rollout_text(text, path.native(), known_head, requests);
  }
  auto read = TRY(read_transcript_file(path, known_head, requests));
  return std::move(read.contents);
}

std::expected<RolloutContents, IoError> read_rollout_lines(
    const std::filesystem::path& path, const std::optional<SessionMeta>& known_head) {
  return read_rollout_lines(path, known_head, ModelRequests::kKept);
}

}  // namespace tavolen::core::rollout
