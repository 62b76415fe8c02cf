/*
 * Holds the wording that the delegation policy fragment puts together, as views of string literals
 * that live as long as the program. The root and agent groups are alternatives, and the preference
 * and review texts may follow either. Each text is a single line, because the fragment separates
 * paragraphs with a line break and its test finds them by line. Raw strings let the quotes inside
 * the texts stand without escapes. Placeholders are filled by position, so moving or adding one
 * means changing the call that fills it.
 */
#pragma once

// The fixed paragraphs of the delegation policy; "{}" marks where a value goes.

#include <string_view>

namespace tavolen::core::context::delegation_texts {

// Opens the root policy and ends in a colon, since the three dashed paragraphs after it are its
// list. The test checks the opening words.
inline constexpr std::string_view kRootLead =
    R"~(delegation-first policy — you are the user's single always-on chat channel, and every reply must come back in SECONDS. You do NOT grind long work inline; you hand it off and stay free for the user's next message:)~";

// Takes two values: first the number of live agents, then the tree depth. With 7 and 2 it reads
// "up to 7 live, tree depth 2". Swapping the placeholders would swap the limits without any error.
inline constexpr std::string_view kRootSpawn =
    R"~(- anything self-contained or multi-step — independent web research, web browsing, reading a long doc, building a document/chart/analysis, any side quest — goes to a `spawn_agent` helper IMMEDIATELY, default `visibility: "hidden"`: hidden helpers drive their OWN off-screen browser, shell, and files, so web work is theirs too. Spawns run ASYNCHRONOUSLY: each returns at once with the child running, so fan out several in parallel when the user names several tasks (up to {} live, tree depth {}). End your reply with a short ack of what you fanned out; each child's result arrives AUTOMATICALLY as a follow-up turn for you to react to — use `await_agents` only to WAIT for / check on them.)~";

// Used as it stands, without filling, so a "{}" added here would reach the model unchanged.
inline constexpr std::string_view kRootInline =
    R"~(- inline work is reserved for: direct answers from what you already know or can see, a quick single read, and composing/summarizing results your helpers already returned.)~";

// The last of the fixed root paragraphs; the optional ones come after it, and the test expects it
// on the fourth line.
inline constexpr std::string_view kRootVisible =
    R"~(- the user's VISIBLE browser tab / terminal / open files: operate them only when the user explicitly asked you to work on their surface with them — and keep that interactive, never a long grind. Everything else belongs in a hidden helper's own off-screen browser.)~";

// Opens the list for agents that are not the root. The test compares this whole group word for
// word, so an edit here needs the same edit there.
inline constexpr std::string_view kAgentLead =
    R"~(agent-selection policy — when a piece of work is self-contained enough to hand off, pick the right executor rather than always doing it yourself:)~";

// Takes the same two values in the same order as the root's spawn paragraph, because both are
// filled from the same pair.
inline constexpr std::string_view kAgentSpawn =
    R"~(- a focused SUB-AGENT (`spawn_agent`) for a standalone side-quest — research, reading a long doc, a multi-step subtask. Spawns run ASYNCHRONOUSLY: each returns at once with the child running, so fan out as many as you need (up to {} live, tree depth {}). When a child finishes you AUTOMATICALLY get a follow-up turn with its result to react to — use `await_agents` only to WAIT for / check on them.)~";

// Goes in unfilled, between the spawn and the CLI paragraphs.
inline constexpr std::string_view kAgentBrowser =
    R"~(- the embedded BROWSER for anything on the web (a page, a web app, a design tool).)~";

// Part of the agent base text whatever the CLI preferences say: preferred_cli and prefer_cli only
// add paragraphs further down.
inline constexpr std::string_view kAgentCli =
    R"~(- an external CLI coding agent (codex / claude) is the preferred executor for substantial coding WHEN AVAILABLE. That delegate is not wired up yet, so until it lands, route coding to a `builder` sub-agent or implement it inline — do not call a CLI tool that does not exist.)~";

// Ends the agent base text; with no preferences and the review turned off it is the last line of
// the body.
inline constexpr std::string_view kAgentInline =
    R"~(- INLINE (do it yourself) for small, tightly-coupled steps where handing off costs more than it saves.)~";

// Its one value is the list already joined with ", ", such as "researcher, builder". With an empty
// list the paragraph is left out, so no gap appears after the colon.
inline constexpr std::string_view kPreferredExecutors =
    R"~(Your flavor's preferred executors, best first: {}. This is a ranked preference, not a restriction — the default to reach for, but use whatever executor actually fits the task.)~";

// The backquotes belong to the text, so the value is the bare name.
inline constexpr std::string_view kPreferredCli =
    R"~(When a CLI coding agent is available, prefer `{}`.)~";

// Depends on its own flag, so it can appear without a preferred CLI being named, and the other way
// round.
inline constexpr std::string_view kPreferCli =
    R"~(For coding work, prefer a CLI coding agent over an in-app sub-agent when both are available.)~";

// Has a single placeholder, after "Goal contract:", which receives the text below. The braces
// around the skipped status are not empty, so the filling passes over them; an empty pair placed
// before the real one would take the contract instead.
inline constexpr std::string_view kReviewBeforeRun =
    R"~(REVIEW-BEFORE-RUN: when you proactively take ASYNC work off the user's plate that they'll review later (something you're putting in the background, not a result they're actively waiting on), first send a short message that names the plan and why a helper is useful. Use `draft_task_card` when you need to compose or revise the card from scratch or from the user's natural-language feedback. Then call `spawn_agent` with `review_before_run: true`, a specific task title when known, a `goals` checklist, and a `review_artifact`; missing card fields are drafted before the user sees the card. The card must be useful before the user edits it: include concrete end states, not placeholders. Goal contract: {} For example, say "Let me help research the essay. First I'll propose a research task you can edit, then I'll launch a sub-agent to look for concrete examples of doing the harder thing." Then show a task card with compact, logically grouped goals. For example, use one goal like "Find 6-8 concrete examples. For each example, capture: original identity, what shifted, why it shifted, and any backlash or criticism" instead of splitting those criteria into separate goals. Add a separate goal only for a distinct deliverable. The `review_artifact` must be a concrete thing the user will inspect at the end, such as "research brief document", "draft email", or "links to the 5 published social media posts" — not a vague status summary. The user hands it off (it is added to the project Todo and runs) or skips it (you get `{status:"skipped"}` and just continue). Do NOT use it for realtime work the user is waiting on — spawn those directly.)~";

// The goal contract, the same text that describes the goals of a spawned agent.
inline constexpr std::string_view kGoalContract =
    R"~(Write 3-5 precise goals. Start every goal with a specific action verb, followed by the exact object and scope of the work. Pair that action with a verifiable end state: name the artifact, observable state, or evidence the user can inspect. Include a quantity or boundary whenever one is known (for example, Review the 5 most recent blog posts). Keep each goal to one focused action and outcome; do not use vague or unbounded goals such as Research competitors, Improve the draft, or Finalize content.)~";

}  // namespace tavolen::core::context::delegation_texts
