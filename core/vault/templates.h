#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavolen::core::vault {

// The current UTC time as "%Y-%m-%dT%H:%M:%SZ", e.g. "2026-01-31T09:05:00Z".
std::string iso_timestamp();

// The frontmatter block every generated document opens with: "---\n", the
// YAML mapping type, title, description, created_at and updated_at (both
// `stamp`), "---\n" and an empty line. Any text round-trips through a YAML
// reader unchanged.
std::string scaffold_frontmatter(std::string_view type, std::string_view title,
                                 std::string_view description, std::string_view stamp);

// The default user profile document.
std::string profile_md();

// A user profile document with the given body, unchanged, after the frontmatter.
std::string profile_md_from_body(std::string_view body, std::string_view title,
                                 std::string_view description);

// A space's profile document. A description that is absent or blank is
// replaced by "A place for {title}.".
std::string space_profile_md(std::string_view title, std::optional<std::string_view> description);

// A project's overview document. A goal that is absent or blank is replaced by
// a prompt to define baseline, target and completion date.
std::string project_overview_md(std::string_view title, std::optional<std::string_view> goal);

}  // namespace tavolen::core::vault
