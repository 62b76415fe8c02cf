/*
 * Cuts a Markdown document at its frontmatter fences by plain text search and returns copies of
 * both halves, so the result does not depend on the input's lifetime.
 */
#include "core/markdown.h"

#include "base/white_space.h"

namespace tavolen::core::markdown {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kOpeningLine = "---\n";
constexpr std::string_view kClosingMarker = "\n---";

}  // namespace

FrontmatterSplit split_frontmatter(std::string_view text) {
  std::string_view document = text;
  // The mark has to go first, or the opening line would not be found at the start.
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  if (!document.starts_with(kOpeningLine)) return {std::nullopt, std::string(document)};

  const std::string_view rest = document.substr(kOpeningLine.size());
  // The first match wins, even inside a longer line: "\n----" closes too and leaves "-" to the
  // body.
  const std::size_t close = rest.find(kClosingMarker);
  if (close == std::string_view::npos) return {std::nullopt, std::string(document)};

  std::string_view body = rest.substr(close + kClosingMarker.size());
  if (body.starts_with('\n')) body.remove_prefix(1);
  return {std::string(rest.substr(0, close)), std::string(base::trim_leading_white_space(body))};
}

}  // namespace tavolen::core::markdown
