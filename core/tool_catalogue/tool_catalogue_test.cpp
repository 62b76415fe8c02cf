#include "core/tool_catalogue/tool_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/tool_catalogue/browser_tool_action.h"

namespace tavolen::core::tool_catalogue {
namespace {

using nlohmann::json;

std::vector<std::string> names_of(const SpecList& specs) {
  std::vector<std::string> names;
  for (const auto& spec : specs) names.push_back(spec.name);
  return names;
}

const tools::ToolSpec& find(const SpecList& specs, std::string_view name) {
  for (const auto& spec : specs) {
    if (spec.name == name) return spec;
  }
  throw std::runtime_error("no spec " + std::string(name));
}

// Every keyword a property schema of the catalogue may use.
void expect_known_keywords(const std::string& where, const json& schema) {
  static const std::set<std::string> allowed{"type",  "description", "enum",
                                             "items", "minItems",    "minimum",
                                             "oneOf", "properties",  "required"};
  ASSERT_TRUE(schema.is_object()) << where;
  for (const auto& [key, value] : schema.items()) {
    EXPECT_TRUE(allowed.contains(key)) << where << " uses " << key;
    if (key == "items") expect_known_keywords(where + ".items", value);
    if (key == "oneOf") {
      for (const auto& branch : value) expect_known_keywords(where + ".oneOf", branch);
    }
    if (key == "properties") {
      for (const auto& [name, property] : value.items()) {
        expect_known_keywords(where + "." + name, property);
      }
    }
  }
}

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
  EXPECT_EQ(all_builtin_tool_specs(), catalogue);
}

TEST(ToolCatalogueTest, BuildersReturnTheirOwnShares) {
  EXPECT_EQ(names_of(builtin_tool_specs()),
            (std::vector<std::string>{"fs_read", "fs_write", "apply_patch", "shell_run"}));
  EXPECT_EQ(names_of(mutator_tool_specs()),
            (std::vector<std::string>{"mutate_space", "create_project", "archive_project",
                                      "promote_artifact", "mutate_skill", "mutate_flavor",
                                      "mutate_workflow"}));
  EXPECT_EQ(browser_tool_specs().size(), 21u);
  EXPECT_EQ(names_of(code_mode_tool_specs()), (std::vector<std::string>{"exec", "wait"}));
  for (const auto& builder :
       {memory_tool_specs, ui_tool_specs, widget_data_tool_specs, http_tool_specs,
        workflow_tool_specs, skill_tool_specs, task_card_tool_specs, spawn_agent_tool_specs,
        await_agents_tool_specs, redirect_agent_tool_specs, delegate_to_cli_tool_specs}) {
    EXPECT_EQ(builder().size(), 1u);
  }
}

TEST(ToolCatalogueTest, EverySchemaIsAnObjectSchemaOfKnownKeywords) {
  for (const auto& spec : all_builtin_tool_specs()) {
    const json& schema = spec.input_schema;
    EXPECT_EQ(schema.value("type", ""), "object") << spec.name;
    EXPECT_TRUE(schema.at("properties").is_object()) << spec.name;
    EXPECT_TRUE(schema.at("required").is_array()) << spec.name;
    for (const auto& name : schema.at("required")) {
      EXPECT_TRUE(schema.at("properties").contains(name.get<std::string>()))
          << spec.name << " requires undeclared " << name;
    }
    expect_known_keywords(spec.name, schema);
    EXPECT_FALSE(spec.summary.empty() || spec.when_to_use.empty()) << spec.name;
  }
}

TEST(ToolCatalogueTest, RendersTheModelFacingDefinitionExactly) {
  const auto def = find(all_builtin_tool_specs(), "fs_read").tool_def();
  EXPECT_EQ(def.name, "fs_read");
  EXPECT_EQ(def.description,
            "Read a UTF-8 file under the vault.\n\nWhen to use: To read a file's contents before "
            "editing it or to answer from it.");
  EXPECT_EQ(def.input_schema.dump(),
            R"({"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"})");
}

TEST(ToolCatalogueTest, WholeSchemasSerialiseByteForByte) {
  const SpecList catalogue = all_builtin_tool_specs();
  EXPECT_EQ(find(catalogue, "fs_write").input_schema.dump(),
            "{\"properties\":{\"content\":{\"type\":\"string\"},\"path\":{\"description\":"
            "\"Relative paths resolve against your active scope, which you cannot see directly "
            "\u2014 the result tells you where the bytes actually landed. Quote its `path` "
            "(vault-relative) to the user, and pass its `absolutePath` back to fs_read to check "
            "your work. Never reuse the path you asked for.\",\"type\":\"string\"}},"
            "\"required\":[\"path\",\"content\"],\"type\":\"object\"}");
  EXPECT_EQ(find(catalogue, "memory_recall").input_schema.dump(),
            R"({"properties":{"k":{"minimum":1,"type":"integer"},"query":{"type":"string"},)"
            R"("scope":{"oneOf":[{"enum":["all","this_conv"],"type":"string"},)"
            R"({"properties":{"project":{"type":"string"}},"type":"object"}]}},)"
            R"("required":["query"],"type":"object"})");
  EXPECT_EQ(find(catalogue, "browser_draw").input_schema.at("properties").at("path").dump(),
            R"({"description":"Ordered list of {x,y} viewport points (from a screenshot): )"
            R"(presses at the first, drags through each in order (interpolating a smooth line), )"
            R"(and releases at the last. Many closely-spaced points for a smooth curve; just two )"
            R"(for a straight line.","items":{"properties":{"x":{"type":"number"},"y":{"type":)"
            R"("number"}},"required":["x","y"],"type":"object"},"minItems":2,"type":"array"})");
  EXPECT_EQ(find(catalogue, "record_widget_data").input_schema.dump(),
            R"({"properties":{"name":{"description":"The data series name (matches a widget's )"
            R"(data_source.name).","type":"string"},"payload":{"description":"The data point )"
            R"((any JSON; e.g. { \"count\": 1280 })."}},"required":["name","payload"],)"
            R"("type":"object"})");

  const auto shell = find(catalogue, "shell_run");
  const std::string command = shell.input_schema["properties"]["command"]["description"];
  EXPECT_EQ(command.size(), 514u);
  EXPECT_EQ(shell.input_schema["properties"]["command"]["items"], json({{"type", "string"}}));
  const auto http = find(catalogue, "http_get");
  EXPECT_EQ(http.input_schema["properties"]["url"]["description"].get<std::string>().size(), 400u);
  const auto cli = find(catalogue, "delegate_to_cli");
  EXPECT_EQ(cli.input_schema["properties"]["command"]["description"].get<std::string>().size(),
            568u);
  EXPECT_EQ(find(catalogue, "mutate_workflow").input_schema["properties"]["config"],
            json({{"type", "object"}}));
}

TEST(ToolCatalogueTest, ArgumentTypesAndRequirementsOfTheAgentAndPaneTools) {
  const SpecList catalogue = all_builtin_tool_specs();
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
  for (const char* none : {"browser_read", "browser_read_html", "browser_screenshot",
                           "browser_snapshot", "browser_click", "terminal_read"}) {
    EXPECT_EQ(required(none), json::array()) << none;
  }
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
  EXPECT_EQ(property("browser_scroll", "dy")["type"], "number");
  EXPECT_EQ(property("delegate_to_cli", "timeout_ms")["type"], "number");
}

TEST(BrowserToolActionTest, MapsEachPaneToolToItsBridgeAction) {
  for (const auto& spec : browser_tool_specs()) {
    EXPECT_TRUE(browser_tool_action(spec.name).has_value()) << spec.name;
  }
  EXPECT_EQ(browser_tool_action("browser_open_tab"), (BrowserAction{"new_tab", false}));
  EXPECT_EQ(browser_tool_action("terminal_key"), (BrowserAction{"terminal_key", true}));
  EXPECT_EQ(browser_tool_action("browser_click"), (BrowserAction{"click", true}));
  EXPECT_EQ(browser_tool_action("browser_move"), (BrowserAction{"move", false}));
  EXPECT_EQ(browser_tool_action("browser_scroll"), (BrowserAction{"scroll", true}));
  EXPECT_EQ(browser_tool_action("browser_eval"), (BrowserAction{"eval", true}));
  EXPECT_EQ(browser_tool_action("terminal_read"), (BrowserAction{"terminal_read", false}));
  for (const char* other : {"fs_read", "browser_close_tab", "Browser_click", "browser_clic", ""}) {
    EXPECT_FALSE(browser_tool_action(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace tavolen::core::tool_catalogue
