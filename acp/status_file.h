#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "acp/acp_error.h"
#include "acp/endpoint_id.h"
#include "acp/task_state.h"

namespace tavolen::acp {

// The frontmatter of a task's "status.md".
struct StatusFrontmatter {
  TaskState state = TaskState::kSubmitted;
  std::optional<EndpointId> owner;  // written only when present

  friend bool operator==(const StatusFrontmatter&, const StatusFrontmatter&) = default;
};

// One "status.md": the frontmatter and the history below it, one line per
// recorded change.
struct StatusFile {
  StatusFrontmatter frontmatter;
  std::string body;

  // Splits the frontmatter off and reads it: one YAML mapping with a
  // `state` of the eight state names and an optional `owner` that is a valid
  // endpoint id (null reads as absent); other keys are ignored, a key given
  // twice is refused.
  static std::expected<StatusFile, AcpError> parse(std::string_view text);
  // "---\n", the frontmatter as a YAML block mapping (a value that would read
  // back as another type is quoted), "---\n", then the body unchanged.
  std::expected<std::string, AcpError> to_markdown() const;

  friend bool operator==(const StatusFile&, const StatusFile&) = default;
};

// Appends "- <time> <state>: <note>\n" to the body, the time in UTC with
// whole seconds (the fraction dropped) and a "Z", e.g. 2026-01-05T09:30:00Z.
void append_history_line(std::string& body, TaskState state, std::string_view note,
                         std::chrono::system_clock::time_point time);

}  // namespace tavolen::acp
