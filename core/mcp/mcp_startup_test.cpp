/*
 * Starts child processes through the startup code and checks what is left in the manager, the log,
 * the process table and the children's environment. A fake server plays the failures, and a real
 * one shows the boot path, the tool names and the variables a child receives. Coroutines run on
 * the fixture's runtime, and the effects of a detached task or a dying process are polled for with
 * a deadline.
 */
#include "core/mcp/mcp_startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "core/storage/app_state.h"
#include "core/testing/db_fixture.h"
#include "runtime/runtime.h"
#include "testing/captured_log.h"
#include "testing/mcp_servers.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

}  // namespace

// Lets gtest print a failed comparison as {server: reason}. It is found by argument-dependent
// lookup and so must stand in McpConnectFailure's own namespace, which is why the anonymous
// namespace is closed and opened again around it.
void PrintTo(const McpConnectFailure& failure, std::ostream* out) {
  *out << "{" << failure.server << ": " << failure.reason << "}";
}

namespace {

McpServerSpec spec_of(const testing::McpServerLaunch& launch,
                      std::map<std::string, std::string> env = {}) {
  return {launch.program, launch.args, std::move(env)};
}

// Processes whose command line holds `marker`.
std::vector<pid_t> processes_marked(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Entries of /proc named by digits alone are processes; the rest, such as meminfo, are passed
    // over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    // The arguments are separated by zero bytes, which a std::string search copes with, so a
    // marker inside one argument is found. A process that has ended in the meantime gives an empty
    // text and is not counted.
    std::string cmdline((std::istreambuf_iterator<char>(file)), {});
    if (cmdline.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Polls every 20 ms. The condition is tested before the deadline, so it runs at least once even
// with a limit of zero.
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<std::string> names_of(const McpConnectionManager& manager) {
  std::vector<std::string> names;
  for (const auto& [name, client] : manager.snapshot()) names.push_back(name);
  return names;
}

// Variables that may hold secrets: the provider keys and other spellings.
const std::vector<std::string> kSecretVariables = {
    "ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY",        "GOOGLE_API_KEY",
    "GITHUB_TOKEN",      "HF_TOKEN",       "AWS_SECRET_ACCESS_KEY", "db_password"};

// The secret variables set in this process while a test runs, restored after.
class ProviderKeysInEnvironment {
 public:
  ProviderKeysInEnvironment() {
    // The secret names must not reach a child by inheritance. The two TAVOLEN variables below are
    // ordinary ones: one is expected in the child unchanged, the other with the value from its
    // spec.
    for (const auto& name : kSecretVariables) ::setenv(name.c_str(), "sk-secret", 1);
    ::setenv("TAVOLEN_MCP_INHERITED", "from-parent", 1);
    ::setenv("TAVOLEN_MCP_REPLACED", "from-parent", 1);
  }
  ~ProviderKeysInEnvironment() {
    for (const auto& name : kSecretVariables) ::unsetenv(name.c_str());
    ::unsetenv("TAVOLEN_MCP_INHERITED");
    ::unsetenv("TAVOLEN_MCP_REPLACED");
  }
};

class McpStartupTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // A failed ASSERT in the base SetUp leaves only that function, so the wrapper is needed to
    // stop here as well.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    ASSERT_EQ(testing::missing_mcp_servers(), "");
  }

  std::vector<McpConnectFailure> connect_all(McpServerSpecs specs, McpStartupOptions options = {}) {
    return runtime_.block_on(connect_mcp_servers(manager_, std::move(specs), options));
  }

  runtime::Runtime runtime_{2};
  std::shared_ptr<McpConnectionManager> manager_ = std::make_shared<McpConnectionManager>();
};

TEST_F(McpStartupTest, ConnectsInNameOrderAndReportsEachFailureWithoutStopping) {
  testing::CapturedLog log;
  // The process id keeps the marker apart from that of another run of this test at the same time.
  const std::string marker = "hang-marker-" + std::to_string(::getpid());
  McpStartupOptions options;
  // The value also brings out the fraction in the reason: 2500 / 1000 is 2, and the remaining 500
  // is trimmed to "5", which gives "2.5s".
  options.connect_timeout = 2500ms;
  const auto failures =
      connect_all({{"d", spec_of(testing::fake_mcp_server("normal"))},
                   {"c", spec_of(testing::fake_mcp_server("hang-init", {marker}))},
                   {"b", spec_of({"/nonexistent/server", {}})},
                   {"a", spec_of(testing::fake_mcp_server("init-error"))}},
                  options);

  EXPECT_EQ(failures,
            (std::vector<McpConnectFailure>{{"a", "initialize failed: MCP error -32603: not today"},
                                            {"b", "No such file or directory"},
                                            {"c", "timed out after 2.5s"}}));
  EXPECT_EQ(names_of(*manager_), std::vector<std::string>{"d"});
  // The timed-out attempt's child does not outlive it.
  EXPECT_TRUE(within(5s, [&] { return processes_marked(marker).empty(); }));

  const auto lines = log.lines();
  const std::vector<std::string> expected = {
      "warning MCP server `a` failed to connect: initialize failed: MCP error -32603: not today",
      "warning MCP server `b` failed to connect: No such file or directory",
      "warning MCP server `c` failed to connect: timed out after 2.5s"};
  std::vector<std::string> reported;
  for (const auto& line : lines) {
    if (line.find("failed to connect") != std::string::npos) reported.push_back(line);
  }
  EXPECT_EQ(reported, expected);
}

TEST_F(McpStartupTest, BootStartsNothingWithoutRuntimeOrServers) {
  config::Config config(*db_);
  EXPECT_FALSE(spawn_mcp_startup(runtime_.executor(), manager_, config)) << "no setting";
  ASSERT_TRUE(config.set("mcp_servers", json::object()));
  EXPECT_FALSE(spawn_mcp_startup(runtime_.executor(), manager_, config)) << "empty object";
  ASSERT_TRUE(
      storage::AppState(*db_).set("mcp_servers", R"({"a":{"command":"x"},"b":{"args":[]}})"));
  EXPECT_FALSE(spawn_mcp_startup(runtime_.executor(), manager_, config)) << "one bad entry";
  // The setting is valid now, so the missing executor is the only reason left for false.
  ASSERT_TRUE(config.set("mcp_servers", json{{"a", {{"command", "x"}}}}));
  EXPECT_FALSE(spawn_mcp_startup(std::nullopt, manager_, config)) << "no runtime";
  EXPECT_TRUE(manager_->snapshot().empty());
}

TEST_F(McpStartupTest, BootConnectsTheRealServerAndListsItsToolsUnderModelSafeNames) {
  config::Config config(*db_);
  const auto everything = testing::everything_server();
  ASSERT_TRUE(config.set(
      "mcp_servers",
      json{{"every thing", {{"command", everything.program}, {"args", everything.args}}}}));
  ASSERT_TRUE(spawn_mcp_startup(runtime_.executor(), manager_, config));
  // The boot call returns before the connection is made, so the test has to wait for the client to
  // appear.
  ASSERT_TRUE(within(30s, [&] { return manager_->client("every thing").has_value(); }));

  const auto tools = runtime_.block_on(manager_->list_tools());
  std::set<std::string> names;
  const std::regex model_safe("[A-Za-z0-9_-]{1,128}");
  for (const auto& tool : tools) {
    EXPECT_TRUE(std::regex_match(tool.name, model_safe)) << tool.name;
    names.insert(tool.name);
  }
  // The space in "every thing" has become an underscore, two more underscores part the server from
  // the tool, and the tool's own hyphens stay.
  EXPECT_TRUE(names.contains("every_thing__echo"));
  EXPECT_TRUE(names.contains("every_thing__get-sum"));
  EXPECT_TRUE(names.contains("every_thing__get-tiny-image"));

  const auto sum = std::find_if(tools.begin(), tools.end(), [](const auto& tool) {
    return tool.name == "every_thing__get-sum";
  });
  ASSERT_NE(sum, tools.end());
  EXPECT_FALSE(sum->description.empty());
  EXPECT_EQ(sum->input_schema["properties"]["a"]["type"], "number");
  // The route leads back to the configured server name with its space. The same tool name built
  // with the unchanged server name was not listed and resolves to nothing.
  EXPECT_EQ(manager_->resolve("every_thing__get-sum"), (McpToolRoute{"every thing", "get-sum"}));
  EXPECT_EQ(manager_->resolve("every thing__get-sum"), std::nullopt);
}

TEST_F(McpStartupTest, ChildrenGetTheirConfiguredVariablesButNeverTheProviderKeys) {
  // Must come before connect_all: a child receives its environment when it starts, and later
  // changes in this process do not reach it.
  ProviderKeysInEnvironment keys;
  const auto failures = connect_all(
      {{"env", spec_of(testing::everything_server(),
                       {{"TAVOLEN_MCP_REPLACED", "configured"}, {"TAVOLEN_MCP_ADDED", "added"}})}});
  ASSERT_TRUE(failures.empty()) << failures[0].reason;
  auto client = manager_->client("env");
  ASSERT_TRUE(client.has_value());
  auto result = runtime_.block_on((*client)->call_tool("get-env", std::nullopt));
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  // The tool's answer carries the environment as JSON text inside its first content item, so that
  // text needs a parse of its own.
  const json env = json::parse((*result)["content"][0]["text"].get<std::string>());
  for (const auto& name : kSecretVariables) EXPECT_FALSE(env.contains(name)) << name;
  EXPECT_EQ(env.value("TAVOLEN_MCP_INHERITED", ""), "from-parent");
  EXPECT_EQ(env.value("TAVOLEN_MCP_REPLACED", ""), "configured");
  EXPECT_EQ(env.value("TAVOLEN_MCP_ADDED", ""), "added");
}

TEST_F(McpStartupTest, AKeyTheUserConfiguresForAServerIsPassedOn) {
  ProviderKeysInEnvironment keys;
  // A secret name is held back only when it is inherited. Set in the spec, OPENAI_API_KEY arrives
  // with the spec's value and not the parent's, while ANTHROPIC_API_KEY, which the spec does not
  // name, stays out.
  const auto failures = connect_all(
      {{"env", spec_of(testing::everything_server(), {{"OPENAI_API_KEY", "for-this-server"}})}});
  ASSERT_TRUE(failures.empty()) << failures[0].reason;
  auto result = runtime_.block_on(manager_->client("env").value()->call_tool("get-env", {}));
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  const json env = json::parse((*result)["content"][0]["text"].get<std::string>());
  EXPECT_EQ(env.value("OPENAI_API_KEY", ""), "for-this-server");
  EXPECT_FALSE(env.contains("ANTHROPIC_API_KEY"));
}

}  // namespace
}  // namespace tavolen::core::mcp
