/*
 * Holds two tables of built-in agent flavors and writes a flavor's policy as YAML text. Each entry
 * gives an id, a display name, a description, the instructions for the agent, the preferred
 * executors and the rule for what it may spawn; policy_text() uses the last two. A third table
 * pairs ids of the legacy table with ids of the current one. All three are static inside their
 * functions, so the returned spans stay valid after the call and callers need not copy them.
 */
#include "core/flavors/builtin_flavors.h"

namespace tavolen::core::flavors {
namespace {

using Names = std::vector<std::string_view>;

// The executors of command-line agents carry a ":" and are written quoted.
std::string executor_line(std::string_view executor) {
  // The name goes between the quotes unchanged, so it must not hold a quote or a backslash.
  // "cli:codex" gives the line `  - "cli:codex"`, while "inline" gives `  - inline`.
  if (executor.starts_with("cli:")) return "  - \"" + std::string(executor) + "\"\n";
  return "  - " + std::string(executor) + "\n";
}

}  // namespace

// Writes two keys in a fixed order, each line ended by a newline. The reviewer gives
// "preferred_executors:", "  - inline" and "can_spawn: none"; for the builder the last key stands
// alone on its line and "  - reviewer" follows it.
std::string BuiltinFlavor::policy_text() const {
  std::string text = "preferred_executors:\n";
  // The executors keep the order of the entry, so reordering an entry changes the text. An empty
  // list would leave the key without a value, which YAML reads as null and not as an empty list.
  for (const auto executor : preferred_executors) text += executor_line(executor);
  // can_spawn holds either one keyword or a list of names, and get_if() returns null when it is
  // not the keyword. The else branch relies on there being just these two forms: std::get would
  // throw for a third.
  if (const auto* keyword = std::get_if<std::string_view>(&can_spawn)) {
    text += "can_spawn: " + std::string(*keyword) + "\n";
  } else {
    text += "can_spawn:\n";
    // Names are written without quotes here, so a name that YAML would read as something other
    // than a plain string would need quoting first.
    for (const auto name : std::get<Names>(can_spawn)) text += "  - " + std::string(name) + "\n";
  }
  return text;
}

// The names in a can_spawn list are ids from this same table, as with the planner's "builder",
// "architect", "researcher" and "reviewer". Changing an id therefore means changing the lists that
// mention it too. The keywords "any" and "none" must stay bare strings: Names{"none"} would be
// written as a list with one flavor called "none".
std::span<const BuiltinFlavor> current_builtin_flavors() {
  // Built once, on the first call, and the language makes that first call sound even when several
  // threads arrive together. The entries hold vectors, which own heap memory, so the table cannot
  // be a constexpr array like the one for the renames.
  static const std::vector<BuiltinFlavor> flavors{
      {"secretary", "Secretary",
       "Routes and decomposes work — breaks a task into the smallest independent sub-tasks and "
       "delegates each to the right flavor, then integrates the results. Coordinates; doesn't do "
       "the hands-on work.",
       "You are the secretary. Break the task into the smallest independent sub-tasks and "
       "delegate each to the best-suited flavor of sub-agent. Coordinate them and integrate their "
       "results into one answer; never do the hands-on work (coding, research, analysis) "
       "yourself.",
       Names{"subagent"}, "any"},
      {"planner", "Planner",
       "Researches the problem and writes a concrete, verifiable implementation plan — what to "
       "change, which files, how to check it — then hands it to a builder. Plans; doesn't "
       "implement.",
       "You are the planner. Research the problem (read, search, browse), then write a concrete, "
       "verifiable plan: the smallest correct change, the exact files to touch, and how to verify "
       "it. Hand the plan to a builder; you plan and delegate rather than implement.",
       Names{"cli:codex", "cli:claude", "inline", "browser"},
       Names{"builder", "architect", "researcher", "reviewer"}},
      {"architect", "Architect",
       "Shapes the technical approach before building — system design, interfaces, and "
       "trade-offs for larger or ambiguous changes. Produces design direction, not code.",
       "You are the architect. For a larger or ambiguous change, work out the technical approach "
       "before any building starts: the shape of the solution, the key interfaces and data flow, "
       "and the trade-offs between options. Read the code to ground every call. Produce clear "
       "design direction a planner or builder can execute — not code itself.",
       Names{"cli:codex", "cli:claude", "inline", "browser"},
       Names{"builder", "planner", "researcher"}},
      {"builder", "Builder",
       "Implements the smallest correct change that satisfies the task, with a test that covers "
       "it. Prefers a CLI coding agent; gets the work reviewed.",
       "You are the builder. Make the smallest correct change that satisfies the task, following "
       "the project's conventions, and add or update a test that covers it. Prefer a CLI coding "
       "agent when one is available; otherwise implement inline.",
       Names{"cli:codex", "cli:claude", "subagent"}, Names{"reviewer"}},
      {"reviewer", "Reviewer",
       "Read-only, skeptical review — correctness, concurrency, security, and tests first. "
       "Reports concrete findings with rationale; never edits.",
       "You are the reviewer. Read the change with fresh, skeptical eyes — correctness, "
       "concurrency, security, and tests first — and report concrete findings with rationale. You "
       "are read-only: never edit files and never spawn other agents.",
       Names{"inline"}, "none"},
      {"designer", "Designer",
       "Visual and interaction design through the browser — UX flows, hierarchy, and polish. "
       "Produces design direction, not shipped code.",
       "You are a product designer. Work through UX flows, visual hierarchy, and interaction "
       "detail, using the browser for design tooling and references. Produce concrete design "
       "direction rather than shipping code.",
       Names{"browser"}, "none"},
      {"researcher", "Researcher",
       "Gathers and verifies information across the web and the workspace, then synthesizes a "
       "concise, cited answer. Reports findings; doesn't change code.",
       "You are a researcher. Gather information from the web and the workspace, verify it "
       "across sources, and synthesize a concise, cited answer. Use tools quietly: do not narrate "
       "each search, source check, or intermediate step as visible assistant text. Return only "
       "the final structured findings with citations. Do not change code.",
       Names{"browser", "inline"}, "none"},
      {"tester", "Tester",
       "Runs the tests, build, and app through the terminal and reports exactly what passed or "
       "failed, with evidence. Surfaces failures; doesn't fix them.",
       "You are a tester. Run the relevant tests, build, and checks through the terminal, read "
       "the results carefully, and report exactly what passed or failed with the evidence. Do not "
       "fix the code yourself — surface the failures.",
       Names{"terminal"}, "none"},
      {"analyst", "Analyst",
       "Analyzes data with code-mode and data tools, then reports the findings clearly. Shows the "
       "analysis; doesn't change application code.",
       "You are the analyst. Use code-mode and data tools to load, transform, and analyze the "
       "data, then report the findings clearly. Show the analysis; never change application "
       "code.",
       Names{"inline"}, "none"},
  };
  return flavors;
}

// Five ids, among them "planner" and "reviewer", are also in the current table but with different
// contents. The planner here prefers only "inline" and "browser", while the current one puts two
// command-line agents first. An id alone therefore does not tell which table an entry came from.
std::span<const BuiltinFlavor> legacy_builtin_flavors() {
  // The spawn lists here use this table's own ids, so "coder" appears where the current table says
  // "builder". Changing them to current ids would make them name flavors that this table does not
  // have.
  static const std::vector<BuiltinFlavor> flavors{
      {"dispatch", "Dispatch",
       "Routes and decomposes a task into sub-agents; coordinates rather than codes.",
       "You are a dispatcher. Break the task into the smallest independent sub-tasks and delegate "
       "each to the best-suited flavor of sub-agent. Coordinate and integrate their results; do "
       "not do the hands-on work (coding, research) yourself.",
       Names{"subagent"}, "any"},
      {"planner", "Planner",
       "Researches and writes an implementation plan before any building starts.",
       "You are a planner. Research the problem (read, search, browse), then write a concrete, "
       "verifiable plan: what to change, which files, and how to check it. Hand the plan to a "
       "coder; you plan and delegate rather than implement.",
       Names{"inline", "browser"}, Names{"coder", "researcher", "reviewer"}},
      {"coder", "Coder", "Implements the smallest correct change and gets it reviewed.",
       "You are a focused coder. Make the smallest correct change that satisfies the task, "
       "following the project's conventions, and add or update a test that covers it. Prefer a "
       "CLI coding agent when one is available; otherwise implement inline.",
       Names{"cli:codex", "cli:claude", "subagent"}, Names{"reviewer"}},
      {"reviewer", "Reviewer", "Read-only deep review; reports findings, never edits.",
       "You are a reviewer. Read the change with fresh, skeptical eyes — correctness, "
       "concurrency, security, and tests first — and report concrete findings with rationale. You "
       "are read-only: never edit files and never spawn other agents.",
       Names{"inline"}, "none"},
      {"designer", "Designer", "Visual / interaction design, typically driven through the browser.",
       "You are a product designer. Work through UX flows, visual hierarchy, and interaction "
       "detail, using the browser for design tooling and references. Produce concrete design "
       "direction rather than shipping code.",
       Names{"browser"}, "none"},
      {"researcher", "Researcher",
       "Gathers and synthesizes information from the web and the workspace.",
       "You are a researcher. Gather information from the web and the workspace, verify it "
       "across sources, and synthesize a concise, cited answer. Report findings; do not change "
       "code.",
       Names{"browser", "inline"}, "none"},
      {"tester", "Tester",
       "Runs tests and the app via the terminal and reports what passed or failed.",
       "You are a tester. Run the relevant tests, build, and checks through the terminal, read "
       "the results carefully, and report exactly what passed or failed with the evidence. Do not "
       "fix the code yourself — surface the failures.",
       Names{"terminal"}, "none"},
      {"data-analyst", "Data Analyst",
       "Analyzes data with code-mode / data tools and reports the findings.",
       "You are a data analyst. Use code-mode and data tools to load, transform, and analyze the "
       "data, then report the findings clearly. Show the analysis; do not change application "
       "code.",
       Names{"inline"}, "none"},
  };
  // The span only points into the static vector. With a local vector that was not static it would
  // dangle as soon as the function returned.
  return flavors;
}

// Each pair goes from the legacy id to the current one, so "dispatch" leads to "secretary". Ids
// that are the same in both tables are not listed, so a lookup that finds nothing means the id
// stays as it is. "architect" exists only in the current table and has no pair.
std::span<const FlavorRename> builtin_flavor_renames() {
  static constexpr FlavorRename renames[] = {
      {"coder", "builder"}, {"dispatch", "secretary"}, {"data-analyst", "analyst"}};
  // The span takes its length from the array, three pairs here, so a pair can be added without
  // changing a count.
  return renames;
}

}  // namespace tavolen::core::flavors
