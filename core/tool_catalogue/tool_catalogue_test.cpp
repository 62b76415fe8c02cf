/*
 * Pins the catalogue from outside: which tools it holds and in what order, the exact text of
 * selected argument schemas, and the routing attached to each tool. The tests build fresh lists
 * through the builders and pick single specs out of them with a local search; the last one
 * compares the program-long lookup table with such a fresh list. Order matters twice, because the
 * expected names and the routing rows are both matched to the catalogue by position. A tool that
 * is added, removed or moved therefore has to change in both lists.
 */
#include "core/tool_catalogue/tool_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/panes/pane_tool_specs.h"
#include "core/tools/tool_dispatcher.h"

namespace tavolen::core::tool_catalogue {
namespace {

using nlohmann::json;

// Keeps list order and repeated names, so comparing the result with a vector checks membership,
// order and count in one go.
std::vector<std::string> names_of(const SpecList& specs) {
  std::vector<std::string> names;
  for (const auto& spec : specs) names.push_back(spec.name);
  return names;
}

// The reference points into `specs`, so the list must outlive its use; a list built inside the
// call lasts only to the end of that full expression. A missing name throws, which fails the test
// that asked instead of handing back something to dereference.
const tools::ToolSpec& find(const SpecList& specs, std::string_view name) {
  for (const auto& spec : specs) {
    if (spec.name == name) return spec;
  }
  throw std::runtime_error("no spec " + std::string(name));
}

// Every keyword a property schema of the catalogue may use.
void expect_known_keywords(const std::string& where, const json& schema) {
  // The set holds schema keywords only, never argument names. Being static, it is built once and
  // shared by the recursive calls below.
  static const std::set<std::string> allowed{"type",  "description", "enum",
                                             "items", "minItems",    "minimum",
                                             "oneOf", "properties",  "required"};
  // ASSERT leaves only this call. The caller goes on with its remaining keywords, so one malformed
  // branch does not hide faults in its siblings.
  ASSERT_TRUE(schema.is_object()) << where;
  for (const auto& [key, value] : schema.items()) {
    EXPECT_TRUE(allowed.contains(key)) << where << " uses " << key;
    // `items` must be one schema that holds for each element; an array of schemas here would fail
    // the object check in the nested call.
    if (key == "items") expect_known_keywords(where + ".items", value);
    // `oneOf` is an array of alternative schemas, so each branch is checked by itself. All
    // branches share one label, without an index.
    if (key == "oneOf") {
      for (const auto& branch : value) expect_known_keywords(where + ".oneOf", branch);
    }
    // The keys under `properties` are argument names chosen by the tool, so only their values go
    // through the keyword check. The label grows with the depth: for memory_recall it runs from
    // "memory_recall.scope" through "memory_recall.scope.oneOf" to
    // "memory_recall.scope.oneOf.project".
    if (key == "properties") {
      const std::string prefix = where + ".";
      for (const auto& [name, property] : value.items()) {
        expect_known_keywords(prefix + name, property);
      }
    }
  }
}

// The name list is the reference for catalogue order. Its set has 45 members only if no name
// repeats, and since the catalogue equals the list, that proves the catalogue's names unique too.
TEST(ToolCatalogueTest, HoldsTheFortyFiveToolsInCatalogueOrder) {
  const SpecList catalogue = all_builtin_tool_specs();
  const std::vector<std::string> expected{"fs_read",
                                          "fs_write",
                                          "apply_patch",
                                          "shell_run",
                                          "memory_recall",
                                          "mutate_ui",
                                          "browser_navigate",
                                          "browser_open_tab",
                                          "browser_activate_tab",
                                          "browser_read",
                                          "browser_read_html",
                                          "browser_screenshot",
                                          "browser_snapshot",
                                          "browser_click",
                                          "browser_double_click",
                                          "browser_right_click",
                                          "browser_move",
                                          "browser_scroll",
                                          "browser_drag",
                                          "browser_eval",
                                          "browser_draw",
                                          "browser_key",
                                          "browser_type",
                                          "browser_paste",
                                          "terminal_read",
                                          "terminal_type",
                                          "terminal_key",
                                          "mutate_space",
                                          "create_project",
                                          "archive_project",
                                          "promote_artifact",
                                          "mutate_skill",
                                          "mutate_flavor",
                                          "mutate_workflow",
                                          "record_widget_data",
                                          "http_get",
                                          "exec",
                                          "wait",
                                          "workflow_run",
                                          "skill",
                                          "draft_task_card",
                                          "spawn_agent",
                                          "await_agents",
                                          "redirect_agent",
                                          "delegate_to_cli"};
  EXPECT_EQ(names_of(catalogue), expected);
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), 45u);
  // A second build must equal the first, compared spec by spec with ToolSpec's own equality, so a
  // builder whose result changes between calls is caught here.
  EXPECT_EQ(all_builtin_tool_specs(), catalogue);
}

// Checks the separate builders, so that a tool which slips from one list into a neighbouring one
// is noticed even when the joined order stays the same. The shares add up to the whole: 4
// workspace, 7 mutators, 18 browser, 3 terminal, 2 code mode and 11 single-tool builders make 45.
TEST(ToolCatalogueTest, BuildersReturnTheirOwnShares) {
  EXPECT_EQ(names_of(builtin_tool_specs()),
            (std::vector<std::string>{"fs_read", "fs_write", "apply_patch", "shell_run"}));
  EXPECT_EQ(names_of(mutator_tool_specs()),
            (std::vector<std::string>{"mutate_space", "create_project", "archive_project",
                                      "promote_artifact", "mutate_skill", "mutate_flavor",
                                      "mutate_workflow"}));
  // The count is enough here, as the browser names and their order are already fixed by the
  // catalogue test.
  EXPECT_EQ(panes::browser_tool_specs().size(), 18u);
  EXPECT_EQ(names_of(panes::terminal_tool_specs()),
            (std::vector<std::string>{"terminal_read", "terminal_type", "terminal_key"}));
  EXPECT_EQ(names_of(code_mode_tool_specs()), (std::vector<std::string>{"exec", "wait"}));
  // The braced list deduces to function pointers, which works because these builders all share one
  // signature. A builder that took a parameter could not join the list.
  for (const auto& builder :
       {memory_tool_specs, ui_tool_specs, widget_data_tool_specs, http_tool_specs,
        workflow_tool_specs, skill_tool_specs, task_card_tool_specs, spawn_agent_tool_specs,
        await_agents_tool_specs, redirect_agent_tool_specs, delegate_to_cli_tool_specs}) {
    EXPECT_EQ(builder().size(), 1u);
  }
}

// Collects the flagged names in catalogue order, which is why fs_read stands before apply_patch.
// Setting the flag on a further tool, such as fs_write or shell_run, makes the list longer and
// fails the test.
TEST(ToolCatalogueTest, OnlyReadingAndPatchingFilesIsOfferedForEditingTaskGoals) {
  std::vector<std::string> offered;
  for (const auto& spec : all_builtin_tool_specs()) {
    if (spec.edits_task_goals) offered.push_back(spec.name);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"fs_read", "apply_patch"}));
}

// Each schema needs `properties` and `required` even when there is nothing to put in them: `at`
// throws on a missing key, so a tool without required arguments still carries an empty array.
TEST(ToolCatalogueTest, EverySchemaIsAnObjectSchemaOfKnownKeywords) {
  for (const auto& spec : all_builtin_tool_specs()) {
    const json& schema = spec.input_schema;
    // The default "" turns a missing `type` into an ordinary mismatch that names the tool, where
    // `at` would throw.
    EXPECT_EQ(schema.value("type", ""), "object") << spec.name;
    EXPECT_TRUE(schema.at("properties").is_object()) << spec.name;
    EXPECT_TRUE(schema.at("required").is_array()) << spec.name;
    // A required name that is not declared would demand an argument the model has never been told
    // about.
    for (const auto& name : schema.at("required")) {
      EXPECT_TRUE(schema.at("properties").contains(name.get<std::string>()))
          << spec.name << " requires undeclared " << name;
    }
    // Starts from the whole schema rather than from each property, so the top-level keywords are
    // held to the same set.
    expect_known_keywords(spec.name, schema);
    // Both texts go into the description the model reads, so neither may be empty.
    EXPECT_FALSE(spec.summary.empty() || spec.when_to_use.empty()) << spec.name;
  }
}

// Shows how tool_def() joins the texts: the summary, a blank line, then "When to use: " and the
// hint. The dump lists keys alphabetically, because nlohmann::json keeps objects sorted; `type`
// comes last however the schema was put together.
TEST(ToolCatalogueTest, RendersTheModelFacingDefinitionExactly) {
  const auto def = find(all_builtin_tool_specs(), "fs_read").tool_def();
  EXPECT_EQ(def.name, "fs_read");
  EXPECT_EQ(def.description,
            "Read a UTF-8 file under the vault.\n\nWhen to use: To read a file's contents before "
            "editing it or to answer from it.");
  EXPECT_EQ(def.input_schema.dump(),
            R"({"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"})");
}

// Compares compact dumps, where object keys are sorted but arrays keep their order. fs_write shows
// both: `content` precedes `path` among the properties, although the builder adds `path` first,
// while `required` stays ["path","content"] as written.
TEST(ToolCatalogueTest, WholeSchemasSerialiseByteForByte) {
  const SpecList catalogue = all_builtin_tool_specs();
  EXPECT_EQ(find(catalogue, "fs_write").input_schema.dump(),
            "{\"properties\":{\"content\":{\"type\":\"string\"},\"path\":{\"description\":"
            "\"Relative paths resolve against your active scope, which you cannot see directly "
            "\u2014 the result tells you where the bytes actually landed. Quote its `path` "
            "(vault-relative) to the user, and pass its `absolutePath` back to fs_read to check "
            "your work. Never reuse the path you asked for.\",\"type\":\"string\"}},"
            "\"required\":[\"path\",\"content\"],\"type\":\"object\"}");
  // `scope` takes either one of two fixed strings or an object with a `project`, and the branches
  // must stay in this order, since `oneOf` is an array.
  EXPECT_EQ(find(catalogue, "memory_recall").input_schema.dump(),
            R"({"properties":{"k":{"minimum":1,"type":"integer"},"query":{"type":"string"},)"
            R"("scope":{"oneOf":[{"enum":["all","this_conv"],"type":"string"},)"
            R"({"properties":{"project":{"type":"string"}},"type":"object"}]}},)"
            R"("required":["query"],"type":"object"})");
  // Compares just the `path` property. `minItems` is 2 because a stroke needs a point to press at
  // and another to release at.
  EXPECT_EQ(find(catalogue, "browser_draw").input_schema.at("properties").at("path").dump(),
            R"({"description":"Ordered list of {x,y} viewport points (from a screenshot): )"
            R"(presses at the first, drags through each in order (interpolating a smooth line), )"
            R"(and releases at the last. Many closely-spaced points for a smooth curve; just two )"
            R"(for a straight line.","items":{"properties":{"x":{"type":"number"},"y":{"type":)"
            R"("number"}},"required":["x","y"],"type":"object"},"minItems":2,"type":"array"})");
  // `payload` has a description but no `type`, which is how the schema admits any JSON value. The
  // backslashes in the raw literal belong to the expected output: dump() escapes the quotes inside
  // the description.
  EXPECT_EQ(find(catalogue, "record_widget_data").input_schema.dump(),
            R"({"properties":{"name":{"description":"The data series name (matches a widget's )"
            R"(data_source.name).","type":"string"},"payload":{"description":"The data point )"
            R"((any JSON; e.g. { \"count\": 1280 })."}},"required":["name","payload"],)"
            R"("type":"object"})");

  // `auto` copies the spec, and the copy is const, so `[]` below cannot insert a key; each key it
  // names has to exist already.
  const auto shell = find(catalogue, "shell_run");
  const std::string command = shell.input_schema["properties"]["command"]["description"];
  // Long descriptions are pinned by length instead of being repeated. size() counts bytes, and a
  // dash takes three in UTF-8: this text has three dashes, so 514 bytes are 508 characters. A
  // rewording of equal length would pass.
  EXPECT_EQ(command.size(), 514u);
  EXPECT_EQ(shell.input_schema["properties"]["command"]["items"], json({{"type", "string"}}));
  const auto http = find(catalogue, "http_get");
  EXPECT_EQ(http.input_schema["properties"]["url"]["description"].get<std::string>().size(), 400u);
  const auto cli = find(catalogue, "delegate_to_cli");
  EXPECT_EQ(cli.input_schema["properties"]["command"]["description"].get<std::string>().size(),
            568u);
  // Exact equality: `config` is any object, with neither a description nor inner properties to
  // guide the model.
  EXPECT_EQ(find(catalogue, "mutate_workflow").input_schema["properties"]["config"],
            json({{"type", "object"}}));
}

// Spot checks on parts of schemas that are not compared whole. json({...}) makes an array from
// plain strings and an object from key and value pairs, and arrays compare in order, so the
// sequence of the required names counts as well.
TEST(ToolCatalogueTest, ArgumentTypesAndRequirementsOfTheAgentAndPaneTools) {
  const SpecList catalogue = all_builtin_tool_specs();
  // Both helpers return copies, so no result refers back into the catalogue. The catalogue is
  // const, which makes a tool's property name a precondition: `[]` will not create a missing one.
  const auto property = [&](std::string_view tool, const std::string& name) {
    return find(catalogue, tool).input_schema["properties"][name];
  };
  const auto required = [&](std::string_view tool) {
    return find(catalogue, tool).input_schema["required"];
  };
  EXPECT_EQ(required("spawn_agent"), json({"task", "label"}));
  EXPECT_EQ(property("spawn_agent", "visibility")["enum"], json({"visible", "hidden"}));
  EXPECT_EQ(property("spawn_agent", "scope")["enum"], json({"active_root_only"}));
  EXPECT_EQ(property("spawn_agent", "token_cap")["type"], "number");
  EXPECT_EQ(property("spawn_agent", "review_before_run")["type"], "boolean");
  EXPECT_EQ(required("redirect_agent"), json({"agent_id", "task"}));
  EXPECT_EQ(required("promote_artifact"), json({"paths", "project", "space"}));
  EXPECT_EQ(required("mutate_flavor"), json({"slug", "name", "description"}));
  EXPECT_EQ(required("mutate_space"), json({"slug", "name"}));
  EXPECT_EQ(required("exec"), json({"cell_id", "code"}));
  // These tools can be called with no arguments at all. The comparison needs json::array(), since
  // a default json is null and differs from an empty array.
  for (const char* none : {"browser_read", "browser_read_html", "browser_screenshot",
                           "browser_snapshot", "browser_click", "terminal_read"}) {
    EXPECT_EQ(required(none), json::array()) << none;
  }
  // The vector type is spelled out because nested braces alone give the loop nothing to deduce a
  // pair from. Ids, refs and wait's timeout are whole numbers.
  for (const auto& [tool, name] :
       std::vector<std::pair<std::string, std::string>>{{"browser_activate_tab", "id"},
                                                        {"terminal_read", "id"},
                                                        {"terminal_type", "id"},
                                                        {"terminal_key", "id"},
                                                        {"browser_click", "ref"},
                                                        {"browser_type", "ref"},
                                                        {"wait", "timeout_ms"}}) {
    EXPECT_EQ(property(tool, name)["type"], "integer") << tool;
  }
  // "number" also admits fractions. The two `timeout_ms` arguments differ in this: wait takes an
  // integer, delegate_to_cli a number.
  EXPECT_EQ(property("browser_scroll", "dy")["type"], "number");
  EXPECT_EQ(property("delegate_to_cli", "timeout_ms")["type"], "number");
}

// Each tool's routing, as the tool pipeline and the turn loop read it.
TEST(ToolRoutingTest, EveryToolNamesItsEffectGateAndRoute) {
  using tools::AgentCall;
  using tools::PaneCommand;
  using tools::PaneKind;
  using tools::ToolEffect;
  using tools::ToolGate;
  using tools::ToolRoute;
  using tools::WorkspaceWork;
  // One expected routing, in the order the rows below fill it in. `work` carries what the route
  // needs: a WorkspaceWork, a PaneCommand or an AgentCall, and {} for handler tools and CLI
  // delegation, which need nothing more.
  struct Row {
    const char* tool;
    ToolEffect effect;
    ToolGate gate;
    ToolRoute route;
    tools::RouteWork work;
  };
  // Browser actions drop the tool's prefix and need not match the rest of its name:
  // browser_open_tab sends "new_tab". Changing an action here means changing what the pane is told
  // to do.
  const auto browser = [](const char* action, bool drives) {
    return PaneCommand{action, PaneKind::Browser, drives};
  };
  // Terminal actions, unlike browser ones, keep the full tool name, prefix included.
  const auto terminal = [](const char* action, bool drives) {
    return PaneCommand{action, PaneKind::Terminal, drives};
  };
  const auto pane = ToolRoute::Pane;
  const auto handler = ToolRoute::Handler;
  // Short names for the two common browser gates. In the rows, a command whose last argument is
  // true is gated by PaneOwnership, or by AlwaysAsk for browser_eval and the typing terminal
  // tools; browser_move does not count as driving and has no gate.
  const auto shows = ToolGate::None;
  const auto drives = ToolGate::PaneOwnership;
  // The rows must follow catalogue order, since they are matched by index. In this table the Read
  // effect goes with no gate in each case, while a Write passes through FileWrites, ApprovalPolicy
  // or, for promote_artifact alone, AlwaysAsk.
  const std::vector<Row> rows = {
      {"fs_read", ToolEffect::Read, ToolGate::None, ToolRoute::Workspace, WorkspaceWork::ReadFile},
      {"fs_write", ToolEffect::Write, ToolGate::FileWrites, ToolRoute::Workspace,
       WorkspaceWork::WriteFile},
      {"apply_patch", ToolEffect::Write, ToolGate::FileWrites, ToolRoute::Workspace,
       WorkspaceWork::PatchFiles},
      {"shell_run", ToolEffect::Write, ToolGate::ApprovalPolicy, ToolRoute::Workspace,
       WorkspaceWork::ShellCommand},
      {"memory_recall", ToolEffect::Read, ToolGate::None, handler, {}},
      {"mutate_ui", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"browser_navigate", ToolEffect::Pane, shows, pane, browser("navigate", false)},
      {"browser_open_tab", ToolEffect::Pane, shows, pane, browser("new_tab", false)},
      {"browser_activate_tab", ToolEffect::Pane, shows, pane, browser("activate_tab", false)},
      {"browser_read", ToolEffect::Pane, shows, pane, browser("read", false)},
      {"browser_read_html", ToolEffect::Pane, shows, pane, browser("read_html", false)},
      {"browser_screenshot", ToolEffect::Pane, shows, pane, browser("screenshot", false)},
      {"browser_snapshot", ToolEffect::Pane, shows, pane, browser("snapshot", false)},
      {"browser_click", ToolEffect::Pane, drives, pane, browser("click", true)},
      {"browser_double_click", ToolEffect::Pane, drives, pane, browser("double_click", true)},
      {"browser_right_click", ToolEffect::Pane, drives, pane, browser("right_click", true)},
      {"browser_move", ToolEffect::Pane, shows, pane, browser("move", false)},
      {"browser_scroll", ToolEffect::Pane, drives, pane, browser("scroll", true)},
      {"browser_drag", ToolEffect::Pane, drives, pane, browser("drag", true)},
      {"browser_eval", ToolEffect::Pane, ToolGate::AlwaysAsk, pane, browser("eval", true)},
      {"browser_draw", ToolEffect::Pane, drives, pane, browser("draw", true)},
      {"browser_key", ToolEffect::Pane, drives, pane, browser("key", true)},
      {"browser_type", ToolEffect::Pane, drives, pane, browser("type", true)},
      {"browser_paste", ToolEffect::Pane, drives, pane, browser("paste", true)},
      {"terminal_read", ToolEffect::Pane, ToolGate::TerminalHolder, pane,
       terminal("terminal_read", false)},
      {"terminal_type", ToolEffect::Pane, ToolGate::AlwaysAsk, pane,
       terminal("terminal_type", true)},
      {"terminal_key", ToolEffect::Pane, ToolGate::AlwaysAsk, pane, terminal("terminal_key", true)},
      {"mutate_space", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"create_project", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"archive_project", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"promote_artifact", ToolEffect::Write, ToolGate::AlwaysAsk, handler, {}},
      {"mutate_skill", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"mutate_flavor", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"mutate_workflow", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"record_widget_data", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"http_get", ToolEffect::Egress, ToolGate::Egress, handler, {}},
      {"exec", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"wait", ToolEffect::Read, ToolGate::None, handler, {}},
      {"workflow_run", ToolEffect::Write, ToolGate::ApprovalPolicy, handler, {}},
      {"skill", ToolEffect::Read, ToolGate::None, handler, {}},
      {"draft_task_card", ToolEffect::Read, ToolGate::None, handler, {}},
      {"spawn_agent", ToolEffect::Agent, ToolGate::SpawnReview, ToolRoute::Agent, AgentCall::Spawn},
      {"await_agents", ToolEffect::Agent, ToolGate::Orchestration, ToolRoute::Agent,
       AgentCall::Await},
      {"redirect_agent", ToolEffect::Agent, ToolGate::Orchestration, ToolRoute::Agent,
       AgentCall::Redirect},
      {"delegate_to_cli", ToolEffect::Agent, ToolGate::AlwaysAsk, ToolRoute::CliDelegation, {}},
  };
  const SpecList catalogue = all_builtin_tool_specs();
  // Has to stop the test on a mismatch: the loop indexes the catalogue by row number and would run
  // past the end of a shorter one.
  ASSERT_EQ(rows.size(), catalogue.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const tools::ToolRouting& routing = catalogue[i].routing;
    // The name is compared first because one misplaced tool shifts the rows after it; the first
    // name that fails marks the spot, and the later failures may only follow from it.
    EXPECT_EQ(catalogue[i].name, row.tool);
    EXPECT_EQ(routing.effect, row.effect) << row.tool;
    EXPECT_EQ(routing.gate, row.gate) << row.tool;
    EXPECT_EQ(routing.route, row.route) << row.tool;
    EXPECT_EQ(routing.work, row.work) << row.tool;
    EXPECT_NE(routing.route, ToolRoute::Mcp) << row.tool << ": MCP names come from the listing";
  }

  // What the turn loop reads beside the route.
  const auto flagged = [&](bool tools::ToolRouting::*flag) {
    std::vector<std::string> names;
    for (const auto& spec : catalogue) {
      if (spec.routing.*flag) names.push_back(spec.name);
    }
    return names;
  };
  // Expected names come in catalogue order, with shell_run fourth and delegate_to_cli last.
  EXPECT_EQ(flagged(&tools::ToolRouting::answers_its_own_stop),
            (std::vector<std::string>{"shell_run", "delegate_to_cli"}));
  EXPECT_EQ(flagged(&tools::ToolRouting::reported_as_activity),
            (std::vector<std::string>{"shell_run"}));
  // Compares function addresses. The check belongs to promote_artifact alone; other tools that
  // always ask, such as browser_eval or delegate_to_cli, must leave the pointer null.
  for (const auto& spec : catalogue) {
    if (spec.name == "promote_artifact") {
      EXPECT_EQ(spec.routing.check_before_asking, &tools::promote_args_incomplete);
    } else {
      EXPECT_EQ(spec.routing.check_before_asking, nullptr) << spec.name;
    }
  }
}

// Runs each name of a fresh list through both lookups, so the lasting table and the builders
// cannot drift apart. The null check is an ASSERT because the pointer is dereferenced right after
// it.
TEST(ToolRoutingTest, LooksToolsUpByTheirWholeName) {
  for (const auto& spec : all_builtin_tool_specs()) {
    const tools::ToolSpec* found = find_builtin_tool(spec.name);
    ASSERT_NE(found, nullptr) << spec.name;
    EXPECT_EQ(*found, spec);
    EXPECT_EQ(builtin_routing(spec.name), spec.routing);
  }
  // Near misses that a looser lookup would accept: an unlisted browser action, a changed capital,
  // a name one letter short, a bare prefix, the empty string and a name from outside the
  // catalogue. Each must yield null and the default routing, so an unknown tool never inherits a
  // gate or route from a similar name.
  for (const char* other :
       {"browser_close_tab", "Browser_click", "browser_clic", "browser_", "", "fake__echo-args"}) {
    EXPECT_EQ(find_builtin_tool(other), nullptr) << other;
    EXPECT_EQ(builtin_routing(other), tools::ToolRouting{}) << other;
  }
}

}  // namespace
}  // namespace tavolen::core::tool_catalogue
