/*
 * Builds the Markdown files a vault starts with: a YAML header followed by a fixed body with the
 * given texts placed in it. The builders share one function for the header and one for its time
 * stamp. Those for spaces and projects first choose between the caller's text and a default, then
 * use the chosen text in both header and body, so the two agree in a new file. Nothing is written
 * to disk; the caller gets the whole text.
 */
#include "core/vault/templates.h"

#include <time.h>
#include <yaml-cpp/yaml.h>

#include <chrono>

#include "base/white_space.h"
#include "base/yaml_text.h"

namespace tavolen::core::vault {
namespace {

// Starts right at its first heading, since the header block already ends with a blank line.
constexpr std::string_view kProfileBody =
    "## Identity\n"
    "\n"
    "**Name:**\n"
    "\n"
    "**Role:**\n"
    "\n"
    "**Background:**\n"
    "\n"
    "## Preferences\n"
    "\n"
    "Communication style, response format, tone (e.g. concise, peer-like, direct).\n"
    "\n"
    "## Pinned context\n"
    "\n"
    "Timezone, primary tools, active goals, key relationships — anything that should be in "
    "every prompt.\n";

// The leading newline makes a blank line after the description, which the builder ends with a
// single newline.
constexpr std::string_view kSpaceBodyAfterDescription =
    "\n"
    "This file is the space's PROFILE — what this environment is for, its icon, theme, and "
    "flavors — not a task list. A space is a place; it tracks no tasks of its own.\n"
    "\n"
    "- Goal-shaped efforts live in PROJECTS (`create_project`) — one project per effort, each "
    "with its own overview and tracker.\n"
    "- The space root and `library/` are the user's curated Library: finished artifacts worth "
    "keeping, promoted from projects.\n";

// Ends with the Background heading and a blank line, because the builder puts the initial goal
// next, as the first bullet of that section.
constexpr std::string_view kOverviewSuccessCriteria =
    "\n"
    "## Success criteria\n"
    "\n"
    "Outcomes, not activities — each item should still be true (or not) after the work stops, "
    "and someone else could verify it. Lead with the end-state, not the task that produces it; "
    "tasks live in the project tracker (`.tavolen/tasks/`). A good criterion survives the "
    "question \"…and then what?\".\n"
    "\n"
    "- ✗ \"Maintain a voice profile\" → ✓ \"New essays pass the craft rubric on the first draft "
    "more often than a quarter ago\"\n"
    "- ✗ \"Write more tests\" → ✓ \"Every shipped rule has a regression test; no fixed bug "
    "class recurs\"\n"
    "- ✗ \"Run the weekly numbers review\" → ✓ \"Revenue/refund anomalies are caught within a "
    "week, in time to act\"\n"
    "\n"
    "- [ ] **[P0]** The current baseline, target, and measurement source for this project are "
    "documented.\n"
    "- [ ] **[P1]** Progress toward the goal is reviewed on a recurring cadence and reflected in "
    "the project tracker (`.tavolen/tasks/`).\n"
    "\n"
    "## Background\n"
    "\n";

// Has to open with a bullet and no blank line, as it continues the list that the initial goal
// begins.
constexpr std::string_view kOverviewTail =
    "- Add durable motivations, constraints, stakeholders, and relevant prior work here as they "
    "are discovered.\n"
    "\n"
    "## Key decisions\n"
    "\n"
    "Append-only log. Format: `YYYY-MM-DD — decision — rationale`\n"
    "\n"
    "| Date | Decision | Rationale |\n"
    "| --- | --- | --- |\n"
    "\n"
    "## Open questions\n"
    "\n"
    "Unresolved items that block or shape the work. Move answered items to **Key decisions**.\n"
    "\n"
    "- What is the current baseline?\n"
    "- What timeframe should define done?\n";

// The given text when it is not blank, trimmed; otherwise the fallback.
std::string effective_text(std::optional<std::string_view> given, std::string fallback) {
  // A text of nothing but white space counts as absent: "  Tea  " gives "Tea", while "   " gives
  // the fallback.
  if (given) {
    const std::string_view trimmed = base::trim_white_space(*given);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return fallback;
}

}  // namespace

std::string iso_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The result takes 20 characters with a four-digit year, so it fits. If it did not, strftime
  // would return 0 and the function would give an empty string.
  char text[32];
  // The Z is a literal in the format; it holds because the time was broken down as UTC, not local
  // time.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

std::string scaffold_frontmatter(std::string_view type, std::string_view title,
                                 std::string_view description, std::string_view stamp) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  // The array fixes the order of the keys in the header. Both times come from the same stamp, so a
  // new file has equal created_at and updated_at.
  const std::pair<std::string_view, std::string_view> entries[] = {{"type", type},
                                                                   {"title", title},
                                                                   {"description", description},
                                                                   {"created_at", stamp},
                                                                   {"updated_at", stamp}};
  for (const auto& [key, value] : entries) {
    out << YAML::Key;
    base::emit_text(out, std::string(key));
    out << YAML::Value;
    base::emit_text(out, std::string(value));
  }
  out << YAML::EndMap;
  // The emitter's text does not end in a newline, so one is added to put the closing marker on its
  // own line.
  return "---\n" + std::string(out.c_str()) + "\n---\n\n";
}

std::string profile_md() {
  return profile_md_from_body(kProfileBody, "User profile", "Core identity and preferences");
}

std::string profile_md_from_body(std::string_view body, std::string_view title,
                                 std::string_view description) {
  // The body follows as given, neither trimmed nor ended with a newline.
  return scaffold_frontmatter("profile", title, description, iso_timestamp()) + std::string(body);
}

std::string space_profile_md(std::string_view title, std::optional<std::string_view> description) {
  // With the title Home and no description, both the header and the first body line say "A place
  // for Home."
  const std::string effective =
      effective_text(description, "A place for " + std::string(title) + ".");
  return scaffold_frontmatter("space", title, effective, iso_timestamp()) + effective + "\n" +
         std::string(kSpaceBodyAfterDescription);
}

std::string project_overview_md(std::string_view title, std::optional<std::string_view> goal) {
  // The goal ends up in three places: the header's description, the paragraph under Overview and
  // the first Background bullet. They are plain copies, so a later edit of one does not reach the
  // others.
  const std::string effective = effective_text(
      goal, "Make measurable progress on " + std::string(title) +
                "; define the exact baseline, target, and completion date before committing "
                "work.");
  return scaffold_frontmatter("project", title, effective, iso_timestamp()) + "# Overview\n\n" +
         effective + "\n" + std::string(kOverviewSuccessCriteria) + "- Initial goal: " + effective +
         "\n" + std::string(kOverviewTail);
}

}  // namespace tavolen::core::vault
