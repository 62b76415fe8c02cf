/*
 * Builds the catalogue entries for tools backed by services of the app: memory, the UI layout,
 * widget data, HTTP, code-mode cells, workflows, skills, task cards and terminal agents. Each
 * public function is stateless and returns a new list, which all_builtin_tool_specs joins with the
 * others. The effect passed to handler_routing sorts the tools into reads, writes and network
 * access; delegate_to_cli is the exception and sets its routing field by field. Several texts
 * refer to other tools by name, so a renamed tool must be searched for in the descriptions as
 * well.
 */
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/object_schema.h"

namespace tavolen::core::tool_catalogue {

using nlohmann::json;
using tools::array_of;
using tools::object_schema;
using tools::string_enum;
using tools::ToolEffect;
using tools::ToolGate;
using tools::ToolRoute;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;

namespace {

// Takes the spec by value and moves it into the list. Building the list from a braced initializer
// would copy the spec, because the elements of an initializer list are const.
SpecList one(ToolSpec spec) {
  SpecList specs;
  specs.push_back(std::move(spec));
  return specs;
}

}  // namespace

SpecList memory_tool_specs() {
  // The minimum is added by hand after typed has made the basic schema. It rules out zero and
  // negative counts; no upper limit is set here.
  json k = typed("integer");
  k["minimum"] = 1;
  // The object form of a scope, for example {"project": "notes"}, which picks out one named
  // project.
  json project_scope{{"type", "object"}, {"properties", {{"project", typed("string")}}}};
  // A scope is either one of the two words or a project object. With oneOf exactly one alternative
  // must match, and that holds because a value cannot be a string and an object at once.
  json scope{{"oneOf", json::array({string_enum({"all", "this_conv"}), project_scope})}};
  // Just the query is required. A caller that leaves out k or scope gets whatever the handler
  // chooses, as the schema states no default for them.
  return one(ToolSpec{
      .name = "memory_recall",
      .summary = "Recall relevant past conversation turns from memory.",
      .when_to_use = "When the task needs context from earlier conversations or another project "
                     "you no longer have in view.",
      .input_schema = object_schema(
          json{{"query", typed("string")}, {"k", std::move(k)}, {"scope", std::move(scope)}},
          {"query"}),
      .routing = tools::handler_routing(ToolEffect::Read),
  });
}

SpecList ui_tool_specs() {
  // The description is several literals that the compiler joins, so each piece needs its trailing
  // space or two words run together. It sends the caller to the layout tree in its context, since
  // a patch built on guessed paths or kinds fails or shows an error in place of a widget.
  json patch = array_of(
      typed("object"),
      "RFC 6902 JSON Patch operations against the UiLayout document. The current layout tree "
      "(with each node's exact path) and the valid widget `kind`s are provided in your context — "
      "patch against THOSE paths and use one of those kinds (an unknown kind renders as an "
      "error, not a widget). To add a widget, `add` a node {id, kind, props} at a `children` path "
      "(e.g. /root/children/0/children/-).");
  // The reason is optional but visible to the user, who sees it in the revert timeline beside the
  // change.
  return one(ToolSpec{
      .name = "mutate_ui",
      .summary = "Reshape the app's own UI by applying an RFC 6902 JSON Patch to the layout "
                 "document (add/remove/move widgets and dashboards).",
      .when_to_use = "To add or rearrange widgets; when no built-in widget kind fits, place a "
                     "code_mode widget instead.",
      .input_schema = object_schema(
          json{{"patch", std::move(patch)},
               {"reason", typed("string", "Why this change (shown in the revert timeline).")}},
          {"patch"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
}

SpecList widget_data_tool_specs() {
  // The name ties two sides together: a point appended under "followers" shows up in a widget
  // whose data_source.name is "followers". The doubled braces around the payload's description
  // make an object with that single key, so the schema accepts numbers, strings, arrays and
  // objects alike.
  return one(ToolSpec{
      .name = "record_widget_data",
      .summary = "Append a data point to a named series that a dashboard widget is bound to (via "
                 "its data_source).",
      .when_to_use = "In scheduled (cron) workflows, to keep a widget's value fresh in the "
                     "background.",
      .input_schema = object_schema(
          json{{"name",
                typed("string", "The data series name (matches a widget's data_source.name).")},
               // Any JSON is a data point, so the payload carries no type.
               {"payload",
                {{"description", R"~(The data point (any JSON; e.g. { "count": 1280 }).)~"}}}},
          {"name", "payload"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
}

SpecList http_tool_specs() {
  // The one entry in this file with the Egress effect, which marks it as network access and not as
  // a plain read. The text steers web pages to the browser tools because this one returns the raw
  // body without rendering it.
  return one(ToolSpec{
      .name = "http_get",
      .summary = "Fetch a URL over the network (HTTP GET) and return its raw body — for machine "
                 "JSON/text APIs (weather, stock quotes, follower counts, …).",
      .when_to_use = "Only for JSON/text APIs. Read any web page/article/post with the browser "
                     "(browser_navigate + browser_read), not this.",
      .input_schema = object_schema(
          json{{"url",
                typed("string",
                      "An http(s) URL. Use this ONLY for machine JSON/text API endpoints — to "
                      "read a web page, article, or post, use browser_navigate + browser_read "
                      "instead (this returns raw bytes, not a rendered page, and network access "
                      "needs user approval). To build a background-refreshing dashboard widget, "
                      "combine this with record_widget_data inside a scheduled (cron) workflow "
                      "and bind a widget to that data series.")}},
          {"url"}),
      .routing = tools::handler_routing(ToolEffect::Egress),
  });
}

// Fills a list directly, since the two tools belong together: exec starts a cell and wait blocks
// on it, joined by the same cell_id.
SpecList code_mode_tool_specs() {
  SpecList specs;
  // Running a cell is routed as a write although the code has no DOM or network access, and the
  // usage text says that placing a custom widget needs approval. Reusing a cell_id runs that cell
  // again, so a new widget needs a new id.
  specs.push_back(ToolSpec{
      .name = "exec",
      .summary = "Run a custom-widget cell: `code` is TypeScript (CodeModeApi) painting a "
                 "declarative Scene in a sandboxed Web Worker.",
      .when_to_use = "Only when the widget catalog can't express the UI you need. Placing a "
                     "custom widget requires approval.",
      .input_schema = object_schema(
          json{{"cell_id", typed("string", "Stable id for this cell (reused on re-exec).")},
               {"code", typed("string",
                              "Cell body: (api: CodeModeApi) => void, typed against CodeModeApi "
                              "(api.props/paint/on). Runs in a sandboxed Web Worker: no DOM, no "
                              "eval, no network.")}},
          {"cell_id", "code"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // The limits for timeout_ms, 30 seconds by default and 120 at most, stand in the description
  // alone. The schema built here would also accept 500000, so the bounds have to be applied where
  // the wait is carried out.
  specs.push_back(ToolSpec{
      .name = "wait",
      .summary = "Block until a code-mode cell finishes its current run (done or failed), "
                 "returning its status and emitted scene.",
      .when_to_use = "After `exec`, when you need the cell's result before continuing.",
      .input_schema = object_schema(
          json{{"cell_id", typed("string")},
               {"timeout_ms", typed("integer", "Max wait (default 30000, max 120000).")}},
          {"cell_id"}),
      .routing = tools::handler_routing(ToolEffect::Read),
  });
  return specs;
}

SpecList workflow_tool_specs() {
  // Routed as a write because it requests a run, even though the call itself returns no workflow
  // output. The run begins on the next scheduler tick, so a caller must not build on its effects
  // within the same turn.
  return one(ToolSpec{
      .name = "workflow_run",
      .summary = "Request a one-off run of a saved workflow by slug.",
      .when_to_use = "To kick off a saved workflow (runs in the background, not inline) — not to "
                     "get its result back this turn.",
      .input_schema = object_schema(
          json{{"slug", typed("string",
                              "The workflow slug (see workflows/list). The run fires on the next "
                              "scheduler tick.")}},
          {"slug"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
}

SpecList skill_tool_specs() {
  // A read, so it can answer without the approval that a write asks for. It returns the full
  // instructions for one slug; the catalog merely lists the skills.
  return one(ToolSpec{
      .name = "skill",
      .summary = "Load a skill's full instructions by slug.",
      .when_to_use =
          "Before following a skill listed in the catalog — pull its detailed guidance first.",
      .input_schema = object_schema(
          json{{"slug", typed("string", "The skill slug (see the skill catalog / skills/list).")}},
          {"slug"}),
      .routing = tools::handler_routing(ToolEffect::Read),
  });
}

SpecList task_card_tool_specs() {
  // Routed as a read because it produces a draft and starts no work. The task is the single
  // required field, and feedback is for revising a card that already exists. The goals text
  // repeats the wording in spawn_agent, whose review_before_run promises the same drafting rules,
  // so the two must be changed together.
  return one(ToolSpec{
      .name = "draft_task_card",
      .summary = "Draft or revise the editable task card shown before optional helper-agent work.",
      .when_to_use = "Use before proposing background helper work, or when the user asks to "
                     "rewrite a pending task card in natural language.",
      .input_schema = object_schema(
          json{
              {"task", typed("string", "The full work request or helper task being proposed.")},
              {"title",
               typed(
                   "string",
                   R"~(Optional short task-card title. Keep it 2-6 words in title case, e.g. "Research Examples" or "Draft Launch Emails".)~")},
              {"goals",
               array_of(
                   typed("string"),
                   "Write 3-5 precise goals. Start every goal with a specific action verb, "
                   "followed by the exact object and scope of the work. Pair that action with a "
                   "verifiable end state: name the artifact, observable state, or evidence the "
                   "user can inspect. Include a quantity or boundary whenever one is known (for "
                   "example, Review the 5 most recent blog posts). Keep each goal to one focused "
                   "action and outcome; do not use vague or unbounded goals such as Research "
                   "competitors, Improve the draft, or Finalize content.")},
              {"review_artifact",
               typed(
                   "string",
                   R"~(Optional concrete artifact the user reviews at the end, such as "research brief document" or "links to the 5 published posts".)~")},
              {"feedback",
               typed("string",
                     "Natural-language user feedback to apply to an existing task card.")}},
          {"task"}),
      .routing = tools::handler_routing(ToolEffect::Read),
  });
}

SpecList delegate_to_cli_tool_specs() {
  // The command runs in a real terminal with the user's full privileges, so the gate is AlwaysAsk
  // and does not depend on the effect alone. The CliDelegation route keeps it apart from the
  // sub-agent calls, which share its Agent effect, and no AgentCall is set. The command has to be
  // complete and non-interactive, because nothing answers a prompt while it runs. Without
  // timeout_ms the wait has no deadline, unlike the wait tool, which falls back to a default.
  return one(ToolSpec{
      .name = "delegate_to_cli",
      .summary =
          "Delegate a coding/automation task to a terminal CLI agent (e.g. `claude` or `codex`) "
          "in a fresh terminal you own, and get its result back.",
      .when_to_use = "To hand a self-contained, hands-off job to a CLI that edits files and runs "
                     "commands itself, while you stay on task.",
      .input_schema = object_schema(
          json{
              {"command",
               typed(
                   "string",
                   R"~(The full, non-interactive shell command to run in the agent's terminal, e.g. `claude -p "add tests for foo"` or `codex exec "fix the lint"`. Give a COMPLETE command and prefer one-shot/headless flags (e.g. claude's `-p`): it runs unattended to completion and is never prompted again. This is a REAL terminal (not the sandboxed shell_run) — the CLI runs with your full privileges and can reach the network and filesystem, so only delegate work you would run yourself. Returns the command's stdout, exit_code, and terminal_id, then hands the terminal back to the user.)~")},
              {"timeout_ms",
               typed("number",
                     "Optional cap (milliseconds) on how long to wait for the command to finish "
                     "before giving up. Omit to wait without a deadline.")}},
          {"command"}),
      .routing = ToolRouting{.effect = ToolEffect::Agent,
                             .gate = ToolGate::AlwaysAsk,
                             .route = ToolRoute::CliDelegation,
                             .answers_its_own_stop = true},
  });
}

}  // namespace tavolen::core::tool_catalogue
