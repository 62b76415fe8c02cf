/*
 * Builds the message that starts a workflow run and the bounded form of a run's summary, both from
 * their arguments alone.
 */
#include "core/workflows/run_prompt.h"

#include "base/truncate_chars.h"
#include "base/white_space.h"

namespace tavolen::core::workflows {

std::string render_run_prompt(const Workflow& workflow) {
  const std::string& title = workflow.meta.name.empty() ? workflow.slug : workflow.meta.name;
  std::string prompt = "Run the scheduled workflow \"" + title + "\".\n\n";
  // Presence decides, not content: an empty description still adds its two line breaks.
  if (workflow.meta.description) prompt += *workflow.meta.description + "\n\n";
  prompt += "Steps:\n";
  prompt += base::trim_white_space(workflow.body);
  return prompt;
}

std::string bounded_summary(std::string_view summary) {
  // Trimmed first, so that outer white space neither uses up the limit nor causes a cut.
  return base::truncate_chars(base::trim_white_space(summary), kSummaryChars);
}

}  // namespace tavolen::core::workflows
