/*
 * Builds the catalogue entries for the tools that write to the vault: spaces, projects, the
 * Library, skills, flavors and workflows. Nothing is written here; the single function returns
 * descriptions and routing, and all_builtin_tool_specs adds them to the catalogue. Six of the
 * seven entries use the plain handler routing with the Write effect, while promote_artifact spells
 * out its own so that it can always ask. Handlers are registered elsewhere under the same name
 * strings, so renaming a tool here means renaming its handler as well.
 */
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/object_schema.h"
#include "core/tools/tool_dispatcher.h"

namespace tavolen::core::tool_catalogue {

using nlohmann::json;
using tools::array_of;
using tools::object_schema;
using tools::ToolEffect;
using tools::ToolGate;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;

namespace {

// Shared by create_project and archive_project, where the space may be left out. promote_artifact
// does not use it, because there the space is required.
constexpr std::string_view kSpaceDefault = "Space slug; defaults to the active space.";

}  // namespace

SpecList mutator_tool_specs() {
  SpecList specs;
  // The caller supplies both slug and name, whereas create_project takes a name and derives the
  // folder slug from it. The summary says that creating a space does not activate it, so a caller
  // must not expect later work to land there by itself.
  specs.push_back(ToolSpec{
      .name = "mutate_space",
      .summary = "Create a SPACE — a top-level environment the user enters (does not activate it). "
                 "Explicit-only.",
      .when_to_use = "Only when the user directly asks for a new space; day-to-day efforts are "
                     "projects (create_project), never spaces.",
      .input_schema = object_schema(
          json{{"slug", typed("string")},
               {"name", typed("string")},
               {"goal", typed("string",
                              "One line on what this environment is for (the space profile's "
                              "description) — spaces are places, not tasks; concrete goals "
                              "belong in projects.")}},
          {"slug", "name"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // The name text carries a rule about paths: the result's root has to be put before each file
  // path, as in <root>/draft.md, because a bare relative path still resolves against the current
  // scope. Dropping that sentence would let callers write an effort's files outside its folder.
  specs.push_back(ToolSpec{
      .name = "create_project",
      .summary = "Create a PROJECT under the active space's projects/ — your working storage for "
                 "one effort. Freely callable.",
      .when_to_use = "When a goal-shaped effort starts or you need a home for files; one effort = "
                     "one project — expand it, don't sibling.",
      .input_schema = object_schema(
          json{
              {"name",
               typed(
                   "string",
                   R"~(Human name for the effort, e.g. "Conference talk" — the folder slug derives from it. The result's `root` is the project's absolute path and is where every file for this effort goes: prefix it onto each write (`<root>/draft.md`). Creating a project does NOT redirect bare relative paths — those still resolve against the current scope, wherever that is.)~")},
              {"space", typed("string", kSpaceDefault)}},
          {"name"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // Takes the project's slug and not its human name. Keeper artifacts should be promoted before
  // this call, as the usage text advises, since archiving folds the whole project away into
  // projects/archived/.
  specs.push_back(ToolSpec{
      .name = "archive_project",
      .summary = "Archive a finished project — folds it (tracker and all) into the space's "
                 "projects/archived/.",
      .when_to_use = "When a project's goal is complete or abandoned; suggest promoting keeper "
                     "artifacts to the Library first.",
      .input_schema = object_schema(
          json{{"slug", typed("string")}, {"space", typed("string", kSpaceDefault)}}, {"slug"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // The routing is written out for two reasons: the gate is AlwaysAsk, and promote_args_incomplete
  // is attached as the check that comes before asking. The approval card names the project and the
  // space, so both are required here although other project tools let the space default. The dest
  // folder stays optional and falls back to the Library root.
  specs.push_back(ToolSpec{
      .name = "promote_artifact",
      .summary = "Propose moving finished project files into the space's Library — always pauses "
                 "for the user's approval.",
      .when_to_use = "When a deliverable is final and worth keeping long-term; the user approves "
                     "what moves where.",
      .input_schema = object_schema(
          json{{"paths", array_of(typed("string"), "Project-relative paths to move.")},
               {"dest", typed("string", "Subfolder under library/; defaults to its root.")},
               {"project", typed("string",
                                 "Project slug the files live in (from your create_project "
                                 "result). Required — the approval card names it.")},
               {"space", typed("string", "Space slug. Required — the approval card names it.")}},
          {"paths", "project", "space"}),
      .routing = ToolRouting{.effect = ToolEffect::Write,
                             .gate = ToolGate::AlwaysAsk,
                             .check_before_asking = tools::promote_args_incomplete},
  });
  // The required fields are slug, name and description; body and tavolen_yaml may be missing, so
  // the handler has to cope with a skill that has no body text.
  specs.push_back(ToolSpec{
      .name = "mutate_skill",
      .summary = "Write a skill (SKILL.md + optional tavolen.yaml) into the vault.",
      .when_to_use = "To create or update a reusable skill the agent can later load by slug.",
      .input_schema = object_schema(json{{"slug", typed("string")},
                                         {"name", typed("string")},
                                         {"description", typed("string")},
                                         {"body", typed("string")},
                                         {"tavolen_yaml", typed("string")}},
                                    {"slug", "name", "description"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // Has the same five fields and the same required three as mutate_skill, but the texts give them
  // another role: body becomes the system prompt of a sub-agent, and the sidecar holds its
  // executor and spawn policy.
  specs.push_back(ToolSpec{
      .name = "mutate_flavor",
      .summary = "Write an agent flavor (role bundle): FLAVOR.md plus an optional tavolen.yaml "
                 "policy sidecar, into the vault.",
      .when_to_use =
          "To define a reusable sub-agent role (its system-prompt and spawn/executor policy).",
      .input_schema = object_schema(
          json{{"slug", typed("string")},
               {"name", typed("string")},
               {"description", typed("string")},
               {"body", typed("string",
                              "FLAVOR.md frontmatter + body; the body is the role's "
                              "system-prompt.")},
               {"tavolen_yaml",
                typed("string", "Optional policy sidecar: preferred_executors, can_spawn.")}},
          {"slug", "name", "description"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  // Here config is a JSON object, unlike the tavolen_yaml string of the two entries above. Saving
  // a workflow does not enable it, and the summary says so to keep callers from assuming that it
  // will now run.
  specs.push_back(ToolSpec{
      .name = "mutate_workflow",
      .summary =
          "Write a workflow (workflow.md + config.json) into the vault (does not enable it).",
      .when_to_use = "To create a workflow; enable or schedule it separately.",
      .input_schema = object_schema(json{{"slug", typed("string")},
                                         {"name", typed("string")},
                                         {"body", typed("string")},
                                         {"config", typed("object")}},
                                    {"slug", "name"}),
      .routing = tools::handler_routing(ToolEffect::Write),
  });
  return specs;
}

}  // namespace tavolen::core::tool_catalogue
