/*
 * Cuts a text into YAML and body by position alone; both parts are views into the caller's text,
 * which must outlive them.
 */
#include "acp/frontmatter_split.h"

namespace tavolen::acp::frontmatter {

std::expected<Split, AcpError> split(std::string_view text) {
  if (text.size() < 3) return std::unexpected(AcpError::missing_fence());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("---\n")) return std::unexpected(AcpError::missing_fence());
  const std::string_view rest = text.substr(4);
  const std::size_t close = rest.find("\n---");
  if (close == std::string_view::npos) return std::unexpected(AcpError::missing_fence());
  // For "a: 1\n---\nhi", close is 4, so the body starts at 8.
  std::string_view body = rest.substr(close + 4);
  if (body.starts_with('\n')) body.remove_prefix(1);
  return Split{rest.substr(0, close), body};
}

}  // namespace tavolen::acp::frontmatter
