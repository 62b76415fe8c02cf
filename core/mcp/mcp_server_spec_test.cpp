/*
 * Feeds setting texts through the JSON reader and then parse_servers, and compares the resulting
 * spec maps. Further tests go one layer down, to the reader that still has an error text, and one
 * layer up, to configured_mcp_servers with a setting stored in a fresh database.
 */
#include "core/mcp/mcp_server_spec.h"

#include <gtest/gtest.h>

#include "core/mcp/mcp_startup.h"
#include "core/storage/app_state.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;

// Expects valid JSON and reports anything else as a test failure. An empty map in a passing test
// therefore comes from parse_servers and not from a typing error in the text.
McpServerSpecs parse_text(std::string_view text) {
  auto parsed = jsonrpc::read_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) return {};
  return parse_servers(*parsed);
}

TEST(McpServerSpecs, ReadsObjectAndArrayFormsWithTheirDefaults) {
  struct Case {
    const char* setting;
    McpServerSpecs expected;
  };
  const std::vector<Case> cases = {
      {"{}", {}},
      {R"({"a": {"command": "x"}})", {{"a", {"x", {}, {}}}}},
      {R"({"a": {"command": "x", "args": ["-v", "--y"], "env": {"K": "v", "A": "b"}}})",
       {{"a", {"x", {"-v", "--y"}, {{"A", "b"}, {"K", "v"}}}}}},
      {R"({"a": ["x"]})", {{"a", {"x", {}, {}}}}},
      {R"({"a": ["x", ["-v"]]})", {{"a", {"x", {"-v"}, {}}}}},
      {R"({"a": ["x", [], {"K": "v"}]})", {{"a", {"x", {}, {{"K", "v"}}}}}},
      // Unknown keys are skipped whatever their shape.
      {R"({"a": {"command": "x", "cwd": "/tmp", "extra": [null, {}]}})", {{"a", {"x", {}, {}}}}},
      // A server named twice: the later entry counts.
      {R"({"a": {"command": "first"}, "a": {"command": "second"}})", {{"a", {"second", {}, {}}}}},
      // Any text names a server.
      {R"({"my server": {"command": "x"}, "": ["y"]})",
       {{"", {"y", {}, {}}}, {"my server", {"x", {}, {}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_text(c.setting), c.expected) << c.setting;
  }
}

// Byte order puts capitals before small letters: "B" is 0x42 and "a" is 0x61, so B comes ahead of
// a and b whatever their order in the text.
TEST(McpServerSpecs, ServersComeInByteOrderOfTheirNames) {
  const auto specs = parse_text(R"({"b": {"command": "x"}, "a": {"command": "y"}, "B": ["z"]})");
  std::vector<std::string> names;
  for (const auto& [name, spec] : specs) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(McpServerSpecs, OneBadEntryOrRepeatedFieldMeansNoServersAtAll) {
  // Some settings hold a good entry beside the bad one, such as `ok` next to a spec with two
  // commands, which shows that valid servers are dropped along with it.
  const std::vector<const char*> settings = {
      R"({"a": {"command": "x", "args": null}})",
      R"({"a": {"command": "x"}, "b": {"args": []}})",
      R"({"a": {"command": "x", "env": {"K": 1}}})",
      R"({"a": {"command": "x", "env": null}})",
      R"({"a": {"command": null}})",
      R"({"a": {"command": 7}})",
      R"({"a": {"command": "x", "args": ["-v", 2]}})",
      R"({"a": {"command": "x", "args": "-v"}})",
      R"({"a": []})",
      R"({"a": ["x", [], {}, "extra"]})",
      R"({"a": [1]})",
      R"({"a": "x"})",
      R"({"a": null})",
      R"({"a": 3})",
      R"({"ok": {"command": "x"}, "a": {"command": "x", "command": "y"}})",
      R"({"a": {"command": "x", "args": [], "args": ["-v"]}})",
      R"({"a": {"command": "x", "env": {}, "env": {}}})",
      R"([{"command": "x"}])",
      R"("x")",
      "null",
      "42",
  };
  for (const char* setting : settings) {
    EXPECT_TRUE(parse_text(setting).empty()) << setting;
  }
}

// parse_servers drops the reason, so the error text can only be checked on
// mcp_server_specs_from_value. It must hold both the server's name and the missing field.
TEST(McpServerSpecs, TheReaderNamesTheFailingEntry) {
  const auto read = mcp_server_specs_from_value(json::parse(R"({"a": {"command": "x"},
      "b": {"args": []}})"));
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().to_string().find("`b`"), std::string::npos) << read.error().to_string();
  EXPECT_NE(read.error().to_string().find("command"), std::string::npos)
      << read.error().to_string();
}

TEST(McpServerSpecs, RepeatedNamesInsideEnvOrUnknownKeysAreNotFields) {
  // Only command, args and env count as fields given twice.
  EXPECT_EQ(parse_text(R"({"a": {"command": "x", "cwd": 1, "cwd": 2}})").size(), 1u);
  // env lies one level below the spec, so its repeated K is no repeated field. The later value
  // stays, as it does for a server named twice.
  EXPECT_EQ(parse_text(R"({"a": {"command": "x", "env": {"K": "1", "K": "2"}}})"),
            (McpServerSpecs{{"a", {"x", {}, {{"K", "2"}}}}}));
}

class ConfiguredMcpServers : public storage::testing_support::FreshDbTest {};

TEST_F(ConfiguredMcpServers, ReadsTheSettingAndTreatsAnyFaultAsNoServers) {
  config::Config config(*db_);
  EXPECT_TRUE(configured_mcp_servers(config).empty()) << "no setting stored";

  ASSERT_TRUE(
      storage::AppState(*db_).set("mcp_servers", R"({"b":{"command":"x"},"a":["y",["-v"]]})"));
  EXPECT_EQ(configured_mcp_servers(config),
            (McpServerSpecs{{"a", {"y", {"-v"}, {}}}, {"b", {"x", {}, {}}}}));

  // These are stored as raw text through AppState, since "not json" or a field given twice cannot
  // be expressed as a json value. The good setting stored before is replaced each time, so an
  // empty result cannot come from a missing setting.
  const std::vector<const char*> faulty = {"not json", "[]",
                                           R"({"a":{"command":"x","command":"y"}})",
                                           R"({"a":{"command":"x"},"b":{"args":[]}})"};
  for (const char* text : faulty) {
    ASSERT_TRUE(storage::AppState(*db_).set("mcp_servers", text));
    EXPECT_TRUE(configured_mcp_servers(config).empty()) << text;
  }
}

}  // namespace
}  // namespace tavolen::core::mcp
