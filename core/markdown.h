#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::markdown {

// A document cut at its YAML frontmatter fences.
struct FrontmatterSplit {
  // The text between the opening "---" line and the closing "\n---", without
  // either fence; absent when the document does not open with a frontmatter.
  std::optional<std::string> frontmatter;
  // The Markdown after the closing fence, or the whole document (less a
  // leading byte-order mark) when there is no frontmatter.
  std::string body;

  friend bool operator==(const FrontmatterSplit&, const FrontmatterSplit&) = default;
};

// Cuts a Markdown document into its frontmatter text and body. Purely textual:
// the YAML is not parsed and only "\n" counts as a line end. Never fails.
FrontmatterSplit split_frontmatter(std::string_view text);

}  // namespace tavolen::core::markdown
