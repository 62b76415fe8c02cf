#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/workflows/workflow.h"

namespace tavolen::core::workflows {

// A run's summary keeps at most this many characters (Unicode scalar values).
inline constexpr std::size_t kSummaryChars = 700;

// The user message that starts a run of the workflow: "Run the scheduled
// workflow \"{title}\".", a blank line, the description and a blank line when
// there is one, "Steps:" and the trimmed body on the next line. The title is
// the name, or the slug when the name is empty.
std::string render_run_prompt(const Workflow& workflow);

// The summary trimmed of white space and cut to 700 characters, with "…"
// after a cut.
std::string bounded_summary(std::string_view summary);

}  // namespace tavolen::core::workflows
