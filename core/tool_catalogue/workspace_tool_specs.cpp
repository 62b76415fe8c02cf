/*
 * Builds the specs of the tools that work on vault files and run local commands, each joining the
 * texts the model reads, an argument schema and the routing that picks gate and workspace job.
 * Fields left out keep their defaults, so an omitted gate means no gate and an omitted flag is
 * off. The designated initialisers must follow the declaration order of ToolSpec and ToolRouting,
 * or the code does not compile.
 */
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/object_schema.h"

namespace tavolen::core::tool_catalogue {

using nlohmann::json;
using tools::array_of;
using tools::object_schema;
using tools::ToolEffect;
using tools::ToolGate;
using tools::ToolRoute;
using tools::ToolRouting;
using tools::ToolSpec;
using tools::typed;
using tools::WorkspaceWork;

// Appends in the order the catalogue and its tests expect. The second argument of object_schema
// lists the required names, and their order there reaches the model unchanged.
SpecList builtin_tool_specs() {
  SpecList specs;
  // The one tool here without a gate: it only reads, so nothing has to be agreed before it runs.
  specs.push_back(ToolSpec{
      .name = "fs_read",
      .summary = "Read a UTF-8 file under the vault.",
      .when_to_use = "To read a file's contents before editing it or to answer from it.",
      .input_schema = object_schema(json{{"path", typed("string")}}, {"path"}),
      .routing = ToolRouting{.effect = ToolEffect::Read,
                             .route = ToolRoute::Workspace,
                             .work = WorkspaceWork::ReadFile},
      .edits_task_goals = true,
  });
  // The result's two paths serve different readers: `path` is for the user, `absolutePath` for a
  // following fs_read. Unlike apply_patch, this tool is not marked for editing task goals.
  specs.push_back(ToolSpec{
      .name = "fs_write",
      .summary = "Write a UTF-8 file under the vault (creates or fully overwrites it).",
      .when_to_use =
          "To create or replace a file wholesale; the user watches it render live in the editor.",
      .input_schema = object_schema(
          json{{"path",
                typed("string",
                      "Relative paths resolve against your active scope, which you cannot see "
                      "directly \u2014 the result tells you where the bytes actually landed. "
                      "Quote its `path` (vault-relative) to the user, and pass its "
                      "`absolutePath` back to fs_read to check your work. Never reuse the path "
                      "you asked for.")},
               {"content", typed("string")}},
          {"path", "content"}),
      .routing = ToolRouting{.effect = ToolEffect::Write,
                             .gate = ToolGate::FileWrites,
                             .route = ToolRoute::Workspace,
                             .work = WorkspaceWork::WriteFile},
  });
  // One patch can touch several files, so the result fields named here are plural, unlike those of
  // fs_write. It shares the FileWrites gate, but its own WorkspaceWork value tells the two jobs
  // apart.
  specs.push_back(ToolSpec{
      .name = "apply_patch",
      .summary = "Apply a patch envelope (add/update/delete files) under the vault.",
      .when_to_use = "To make targeted edits across one or more files in a single change, rather "
                     "than rewriting whole files.",
      .input_schema = object_schema(
          json{{"patch",
                typed("string",
                      "Relative paths in the envelope resolve against your active scope, which "
                      "you cannot see directly \u2014 the result tells you where the changes "
                      "actually landed. Quote its `paths` (vault-relative) to the user, and pass "
                      "its `absolutePaths` back to fs_read to check your work. Never reuse the "
                      "paths you asked for.")}},
          {"patch"}),
      .routing = ToolRouting{.effect = ToolEffect::Write,
                             .gate = ToolGate::FileWrites,
                             .route = ToolRoute::Workspace,
                             .work = WorkspaceWork::PatchFiles},
      .edits_task_goals = true,
  });
  specs.push_back(ToolSpec{
      .name = "shell_run",
      .summary = "Run a command as an argv array under a sandbox.",
      .when_to_use = "For local, non-interactive commands. NO network (use the browser for the "
                     "web); for the user's terminal use terminal_*.",
      .input_schema = object_schema(
          json{
              {"command",
               array_of(
                   typed("string"),
                   R"~(The command as an argv array (e.g. ["ls", "-la"]) )~"
                   "\u2014"
                   R"~( exec'd directly with NO shell parsing, so for a shell pipeline / redirect / glob / `&&` / `$VAR` wrap the line as ["/bin/sh", "-c", "<shell line>"]. No network (curl/wget/git-fetch/pip/npm fail )~"
                   "\u2014"
                   R"~( use the browser for the web); writes are confined to the workspace, reads are broad. Runs to completion and returns {exitCode, stdout, stderr} )~"
                   "\u2014"
                   R"~( not interactive, so to drive an interactive program in the user's terminal use terminal_type/terminal_read instead.)~")}},
          {"command"}),
      .routing = ToolRouting{.effect = ToolEffect::Write,
                             .gate = ToolGate::ApprovalPolicy,
                             .route = ToolRoute::Workspace,
                             .work = WorkspaceWork::ShellCommand,
                             .answers_its_own_stop = true,
                             .reported_as_activity = true},
  });
  return specs;
}

}  // namespace tavolen::core::tool_catalogue
