#pragma once

#include <expected>
#include <string_view>

#include "acp/acp_error.h"

namespace tavolen::acp::frontmatter {

struct Split {
  std::string_view yaml;
  std::string_view body;
};

// The YAML and the body of a Markdown text with frontmatter, as the status
// file writes them: an optional byte-order mark, then exactly "---\n" (a
// carriage return there is refused), the YAML up to the first "\n---" after
// that line, and the body from right after the closing hyphens (one line feed
// there skipped; anything else on that line belongs to the body). Anything
// else is the missing-fence error.
std::expected<Split, AcpError> split(std::string_view text);

}  // namespace tavolen::acp::frontmatter
