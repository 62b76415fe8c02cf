/*
 * Turns patch text into file changes in one forward pass over its lines. PatchReader checks the
 * opening marker, then loops over section headers and hands the lines after an add or update
 * header to a body reader. The loop and the body readers share one index, next_, so where a body
 * stops is where the loop goes on. Changes are returned only once the end marker is met between
 * sections; running out of lines discards them and gives an error.
 */
#include "apply-patch/parse_patch.h"

#include <cstddef>
#include <optional>
#include <string>

#include "apply-patch/line_split.h"
#include "base/white_space.h"

namespace tavolen::apply_patch {
namespace {

constexpr std::string_view kBeginMarker = "*** Begin Patch";
constexpr std::string_view kEndMarker = "*** End Patch";
// The blank after the colon is part of each header, so "*** Add File:a" is no header and gets
// skipped.
constexpr std::string_view kAddHeader = "*** Add File: ";
constexpr std::string_view kDeleteHeader = "*** Delete File: ";
constexpr std::string_view kUpdateHeader = "*** Update File: ";
// Any line starting so, in the first column, ends a section's body.
constexpr std::string_view kSectionBreak = "*** ";

// `line` must start with `header`. A path of blanks only becomes an empty string and is not
// rejected here.
std::string header_path(std::string_view line, std::string_view header) {
  return std::string(base::trim_white_space(line.substr(header.size())));
}

// Walks the patch's lines once; a body stops in front of the line that ends
// it, so the section loop sees that line next.
class PatchReader {
 public:
  explicit PatchReader(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}

  std::expected<std::vector<FileChange>, PatchError> read() {
    if (lines_.empty() || base::trim_white_space(lines_[0]) != kBeginMarker)
      return std::unexpected(PatchError::missing_begin());
    next_ = 1;
    std::vector<FileChange> changes;
    while (next_ < lines_.size()) {
      const std::string_view line = lines_[next_++];
      // Trimmed here but not in next_body_line(), so an indented end marker closes the patch
      // between sections yet is ordinary text inside a body.
      if (base::trim_white_space(line) == kEndMarker) return changes;
      if (line.starts_with(kAddHeader)) {
        changes.push_back({FileChange::Add{header_path(line, kAddHeader), read_add_body()}});
      } else if (line.starts_with(kDeleteHeader)) {
        changes.push_back({FileChange::Delete{header_path(line, kDeleteHeader)}});
      } else if (line.starts_with(kUpdateHeader)) {
        changes.push_back(
            {FileChange::Update{header_path(line, kUpdateHeader), read_update_body()}});
      }
      // Anything else between sections is skipped.
    }
    return std::unexpected(PatchError::missing_end());
  }

 private:
  std::optional<std::string_view> next_body_line() {
    // Returns without advancing, which leaves the header or end marker for read(). At the end of
    // the lines, read() then reports the missing end.
    if (next_ >= lines_.size() || lines_[next_].starts_with(kSectionBreak)) return std::nullopt;
    return lines_[next_++];
  }

  std::string read_add_body() {
    std::string content;
    while (auto line = next_body_line()) {
      if (line->starts_with('+')) line->remove_prefix(1);
      content.append(*line);
      // Each line gets a break, so content is either empty or ends in "\n".
      content.push_back('\n');
    }
    return content;
  }

  std::vector<Hunk> read_update_body() {
    std::vector<Hunk> hunks;
    Hunk current;
    const auto close_current = [&] {
      // Drops the empty hunk that a leading or repeated "@@" would otherwise produce.
      if (current.old_lines.empty() && current.new_lines.empty()) return;
      hunks.push_back(std::move(current));
      current = Hunk{};
    };
    while (auto line = next_body_line()) {
      if (line->starts_with("@@")) {
        close_current();
      } else if (line->starts_with('+')) {
        current.new_lines.emplace_back(line->substr(1));
      } else if (line->starts_with('-')) {
        current.old_lines.emplace_back(line->substr(1));
      } else {
        // Context: a blank prefix is dropped, any other line (the empty one
        // included) is kept whole.
        const std::string_view context = line->starts_with(' ') ? line->substr(1) : *line;
        current.old_lines.emplace_back(context);
        current.new_lines.emplace_back(context);
      }
    }
    // The last hunk has no "@@" after it to close it.
    close_current();
    return hunks;
  }

  // Views into the caller's text; paths, content and hunk lines are copied into strings, so the
  // changes do not depend on it.
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
};

}  // namespace

std::expected<std::vector<FileChange>, PatchError> parse_patch(std::string_view text) {
  return PatchReader(split_lines(text)).read();
}

}  // namespace tavolen::apply_patch
