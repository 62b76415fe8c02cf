/*
 * Builds the catalogue entries for starting, waiting on and redirecting sub-agents. The functions
 * hold no state and start nothing: each returns a fresh one-element list, which
 * all_builtin_tool_specs moves into the catalogue. The three entries share the Agent effect and
 * the Agent route, and the AgentCall in their work field tells them apart. Their texts describe
 * one lifecycle: a spawn yields an agent_id, that id is the input of the other two, and the result
 * arrives in a later turn. A change to that contract therefore has to be made in the texts of
 * several entries.
 */
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/object_schema.h"

namespace tavolen::core::tool_catalogue {

using nlohmann::json;
using tools::AgentCall;
using tools::array_of;
using tools::object_schema;
using tools::string_enum;
using tools::ToolEffect;
using tools::ToolGate;
using tools::ToolRoute;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;

// This entry has the SpawnReview gate, where the other two agent calls have Orchestration. That
// goes with review_before_run, which can put an editable card before the user ahead of the run.
SpecList spawn_agent_tool_specs() {
  // Each element is a name paired with a schema, and nlohmann::json turns a braced list into an
  // object only when every element is a two-item list that starts with a string. One element of
  // another shape would make the whole value an array. The raw strings use ~ as delimiter, so
  // quotes, parentheses and backticks need no escapes inside them.
  json
      properties{
          {"task",
           typed(
               "string",
               R"~(The complete, standalone instruction for the sub-agent (it does not inherit this conversation's context). The agent runs ASYNCHRONOUSLY: this returns at once with the child's `agent_id` and status "running", so you can fan out SEVERAL at once and keep working. When the child finishes you AUTOMATICALLY get a fresh follow-up turn carrying its result — so you can react/act on it then (no need to await). Use await_agents only when you need to WAIT for / check status before continuing the CURRENT reply. A spawn past the depth/concurrency guardrails comes back "blocked" (let some agents finish first).)~")},
          {"label",
           typed("string",
                 R"~(A short human label for the agent roster (e.g. "research", "read-spec").)~")},
          {"flavor",
           typed(
               "string",
               R"~(Optional role *flavor* for the child (e.g. "builder", "reviewer", "researcher") — see the flavors registry. It injects that role's system-prompt and biases the child's executor choices. An unknown flavor is ignored (the child runs role-less). Your own flavor may restrict which child flavors you can spawn.)~")},
          {"visibility",
           string_enum(
               {"visible", "hidden"},
               R"~(Whether the user sees this agent in the roster. Defaults to "hidden". A hidden child works entirely in its OWN isolated surfaces — its own off-screen browser, the sandboxed shell, and its own files — so it finishes work WITHOUT touching the user's browser tab, terminal, or open files. Prefer hidden for independent web/interactive work the user didn't ask you to do on their current surface, so you stay out of their way.)~")},
          {"model",
           typed(
               "string",
               R"~(Optional model id for the child (defaults to the global default; children do not inherit your per-chat model).)~")},
          {"think",
           typed("string",
                 R"~(Optional thinking effort for the child (e.g. "off", "low", "high").)~")},
          {"token_cap",
           typed(
               "number",
               R"~(Optional token budget for the child, in TOTAL billed tokens (input + output + cache). When the child's turn reaches it, the child stops and reports back what it had so far (marked truncated). With prompt caching the input/cache buckets usually dominate output, so size this for the whole conversation, not just the reply. Omit for no cap.)~")},
          {"scope",
           string_enum(
               {"active_root_only"},
               R"~(Optional file-access narrowing. "active_root_only" confines the child to just its active working directory, dropping the other roots it would inherit from you. Narrowing only — it can never widen the child's reach beyond yours.)~")},
          {"review_before_run",
           typed(
               "boolean",
               R"~(Set true ONLY when you are proactively taking ASYNC work off the user's plate that they'll review later (typically a background spawn) — this pauses and shows the user an editable TASK CARD drafted with the same rules as `draft_task_card`, so they can shape the goals before the sub-agent starts, then runs it (or they skip it). Leave false (the default) for REALTIME work the user is actively waiting on: those spawn immediately with no card. When true, include `goals` and `review_artifact` if you already know them; missing card fields are drafted before the user sees the card.)~")},
          {"goals", array_of(typed("string"),
                             R"~(Write 3-5 precise goals. Start every goal with a specific action verb, followed by the exact object and scope of the work. Pair that action with a verifiable end state: name the artifact, observable state, or evidence the user can inspect. Include a quantity or boundary whenever one is known (for example, Review the 5 most recent blog posts). Keep each goal to one focused action and outcome; do not use vague or unbounded goals such as Research competitors, Improve the draft, or Finalize content.)~")},
          {"review_artifact",
           typed(
               "string",
               R"~(Optional concrete artifact the user will inspect at the end (e.g. "research brief document", "draft email", or "links to the 5 published social media posts"). Avoid vague summaries like "what was done". Only meaningful with `review_before_run: true`.)~")},
      };
  // Defaults are given in the description texts alone, such as "hidden" for visibility or no cap
  // when token_cap is omitted; this function sets no default key in the schema. Changing a default
  // in the code that runs the agent means changing the sentence here too.
  SpecList specs;
  // The properties are moved into the schema, so the local must not be read after this statement.
  // The second argument names the required ones: a call with just task and label is complete, and
  // the other nine properties may be left out.
  specs.push_back(ToolSpec{
      .name = "spawn_agent",
      .summary =
          R"~(Delegate a self-contained sub-task to a fresh sub-agent with its own context — give it a complete, standalone `task` and a short `label`.)~",
      .when_to_use =
          R"~(To fan work out to a focused helper (research, a long doc, a multi-step side-quest) while you stay on the main task.)~",
      .input_schema = object_schema(std::move(properties), {"task", "label"}),
      .routing = ToolRouting{.effect = ToolEffect::Agent,
                             .gate = ToolGate::SpawnReview,
                             .route = ToolRoute::Agent,
                             .work = AgentCall::Spawn},
  });
  return specs;
}

// Waiting reports status and not results, and both the summary and the agent_ids text say so,
// because a finished agent delivers its result in a follow-up turn. Without that hint a caller
// could wait here for output that this tool does not return.
SpecList await_agents_tool_specs() {
  SpecList specs;
  // The ids travel as an array even for one agent, for example ["agent:research-1a2b3c4d"], and
  // the answer has one entry per agent. An agent still working when the wait times out is
  // described as "running", which means call again and is not an error.
  specs.push_back(ToolSpec{
      .name = "await_agents",
      .summary =
          R"~(Wait (bounded timeout) for BACKGROUND sub-agents (from spawn_agent) to finish — returns each one's STATUS (not its result).)~",
      .when_to_use =
          R"~(Synchronize on background agents — wait until they finish or check progress (results arrive on their own).)~",
      .input_schema = object_schema(
          json{
              {"agent_ids",
               array_of(
                   typed("string"),
                   R"~(The agent ids (from background spawn_agent calls) to wait on, e.g. ["agent:research-1a2b3c4d"]. Returns one entry per agent with its STATUS only ("done"/"failed"/"canceled" once finished, or "running" if still working when the wait times out — call again later). It does NOT return the result: when an agent finishes you AUTOMATICALLY get a follow-up turn carrying its result, so use await_agents only to synchronize (wait until done) or check progress. An unknown id is an error. It never hangs.)~")}},
          {"agent_ids"}),
      .routing = ToolRouting{.effect = ToolEffect::Agent,
                             .gate = ToolGate::Orchestration,
                             .route = ToolRoute::Agent,
                             .work = AgentCall::Await},
  });
  return specs;
}

// Redirecting keeps the agent and its context, unlike a cancel followed by a new spawn. The
// described precondition is a running agent beneath the caller; a finished or foreign id is an
// error.
SpecList redirect_agent_tool_specs() {
  SpecList specs;
  // Both properties are required, since a redirect without a new task would leave the interrupted
  // agent with nothing to do. Unlike await_agents, it takes a single agent_id and not a list.
  specs.push_back(ToolSpec{
      .name = "redirect_agent",
      .summary =
          R"~(Interrupt a RUNNING sub-agent (one you spawned) and hand it a NEW task — "stop what you're doing, do this instead".)~",
      .when_to_use =
          R"~(When a running sub-agent is on the wrong track or needs new instructions — redirect it instead of cancel + re-spawn.)~",
      .input_schema = object_schema(
          json{
              {"agent_id",
               typed(
                   "string",
                   R"~(The id of a RUNNING sub-agent beneath you (from spawn_agent) to redirect. Its current turn is interrupted and it starts the new task with its prior work still in context. An already-finished or foreign id is an error.)~")},
              {"task",
               typed("string", "The new, complete instruction for the agent to do instead.")}},
          {"agent_id", "task"}),
      .routing = ToolRouting{.effect = ToolEffect::Agent,
                             .gate = ToolGate::Orchestration,
                             .route = ToolRoute::Agent,
                             .work = AgentCall::Redirect},
  });
  return specs;
}

}  // namespace tavolen::core::tool_catalogue
