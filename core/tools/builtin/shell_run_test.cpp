#include "core/tools/builtin/shell_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/task.h"
#include "sandboxing/private_folders.h"
#include "testing/sandbox_stand_ins.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::tools {

using tavolen::sandboxing::SandboxExecRequest;
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace sandbox = safety::sandbox;

TEST(ShellRequest, ReadsTheCommandArray) {
  const ShellToolContext context{"/work", sandbox::ReadOnly{}};
  const std::vector<std::pair<json, std::string>> refused = {
      {json{{"command", "ls -la"}}, "`command` must be an array of strings"},
      {json::object(), "`command` must be an array of strings"},
      {json::array({"ls"}), "`command` must be an array of strings"},
      {json(nullptr), "`command` must be an array of strings"},
      {json{{"command", json::array({"ls", 3})}}, "`command` items must be strings"},
      {json{{"command", json::array({nullptr})}}, "`command` items must be strings"},
      {json{{"command", json::array()}}, "`command` must not be empty"},
  };
  for (const auto& [args, text] : refused) {
    const auto request = shell_request(context, args);
    ASSERT_FALSE(request) << args;
    EXPECT_EQ(request.error(), base::Error::invalid_params(text)) << args;
  }
  const auto request = shell_request(context, json{{"command", {"ls", "-la", "a b", "$HOME"}}});
  ASSERT_TRUE(request);
  EXPECT_EQ(*request,
            (SandboxExecRequest{{"ls", "-la", "a b", "$HOME"}, "/work", sandbox::ReadOnly{}}));
}

TEST(ShellRequest, InAWorkspaceWritesOnlyItsFreeRootsWithoutNetwork) {
  workspace::WorkspaceState state;
  state.origin = "/vault/space";
  state.roots = {"/vault"};
  state.free_write_roots = {"/vault/space/projects", "/vault/.tavolen"};
  const auto request = shell_request(state, json{{"command", {"pwd"}}});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->cwd, "/vault/space");
  EXPECT_EQ(request->policy, safety::SandboxPolicy(sandbox::WorkspaceWrite{
                                 {"/vault/space/projects", "/vault/.tavolen"}, false}));
  EXPECT_EQ(request->sandbox_env(tavolen::sandboxing::SandboxKind::Bwrap).back(),
            (std::pair<std::string, std::string>{"TAVOLEN_SANDBOX_NETWORK_DISABLED", "1"}));
}

TEST(ShellOutputValue, ShapesTheWaitStatusAndDecodesWithReplacement) {
  EXPECT_EQ(shell_output_value(3 << 8, "out", "err"),
            (json{{"exitCode", 3}, {"stdout", "out"}, {"stderr", "err"}}));
  EXPECT_EQ(shell_output_value(0, "", ""), (json{{"exitCode", 0}, {"stdout", ""}, {"stderr", ""}}));
  EXPECT_EQ(shell_output_value(SIGKILL, "partial", ""),
            (json{{"exitCode", nullptr}, {"stdout", "partial"}, {"stderr", ""}}));
  EXPECT_EQ(shell_output_value(255 << 8,
                               "a\xff"
                               "b",
                               "\xc3"),
            (json{{"exitCode", 255},
                  {"stdout",
                   "a\xEF\xBF\xBD"
                   "b"},
                  {"stderr", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(shell_output_value(3 << 8, "", "").dump(), R"({"exitCode":3,"stderr":"","stdout":""})");
}

// A workspace under a scratch directory with two free-write roots.
class ShellRunInSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::canonical(dir_.path());
    std::filesystem::create_directories(base_ / "space" / "a");
    std::filesystem::create_directories(base_ / "space" / "b");
    std::filesystem::create_directories(base_ / "locked");
    state_.origin = base_ / "space";
    state_.roots = {base_};
    state_.free_write_roots = {base_ / "space" / "a", base_ / "space" / "b"};
    const auto probe = shell_run_in(state_, json{{"command", {"true"}}});
    if (!probe) {
      // Without user namespaces the run must fail, never run bare.
      EXPECT_TRUE(probe.error().starts_with("the sandbox (bubblewrap) could not start"))
          << probe.error();
      GTEST_SKIP() << probe.error();
    }
  }

  testing::TempDir dir_;
  std::filesystem::path base_;
  workspace::WorkspaceState state_;
};

TEST_F(ShellRunInSandbox, WritesBelowEachFreeRootAndNowhereElse) {
  const auto result = shell_run_in(
      state_, json{{"command",
                    {"sh", "-c",
                     "echo 1 > a/one && echo 2 > b/two && echo ok; echo 3 > ../locked/three; "
                     "echo 4 > four"}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stdout"], "ok\n");
  EXPECT_NE((*result)["exitCode"], 0);
  EXPECT_EQ(testing::read_file(base_ / "space" / "a" / "one"), "1\n");
  EXPECT_EQ(testing::read_file(base_ / "space" / "b" / "two"), "2\n");
  EXPECT_FALSE(std::filesystem::exists(base_ / "locked" / "three"));
  EXPECT_FALSE(std::filesystem::exists(base_ / "space" / "four"));
}

TEST_F(ShellRunInSandbox, GivesExitCodeOutputAndASandboxedEnvironmentWithoutKeys) {
  ::setenv("ANTHROPIC_API_KEY", "sk-ant-not-for-the-model", 1);
  ::setenv("GOOGLE_API_KEY", "goog-not-for-the-model", 1);
  const auto result =
      shell_run_in(state_, json{{"command", {"sh", "-c", "env; printf '\\377' >&2; exit 3"}}});
  ::unsetenv("ANTHROPIC_API_KEY");
  ::unsetenv("GOOGLE_API_KEY");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["exitCode"], 3);
  EXPECT_EQ((*result)["stderr"], "\xEF\xBF\xBD");
  const std::string env = (*result)["stdout"];
  EXPECT_EQ(env.find("not-for-the-model"), std::string::npos) << env;
  EXPECT_NE(env.find("TAVOLEN_SANDBOX=bwrap\n"), std::string::npos) << env;
  EXPECT_NE(env.find("TAVOLEN_SANDBOX_NETWORK_DISABLED=1\n"), std::string::npos) << env;
}

TEST_F(ShellRunInSandbox, ASignalledCommandHasNoExitCodeAndAnExitedOneItsOwn) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"exit 137", 137},
      {"exit 143", 143},
      {"kill -KILL $$", nullptr},
      {"kill -TERM $$", nullptr},
      {"ulimit -c 0; kill -SEGV $$", nullptr},
      {"kill -ABRT $$", nullptr},
  };
  for (const auto& [script, exit_code] : cases) {
    const auto result =
        shell_run_in(state_, json{{"command", {"/bin/sh", "-c", "echo before; " + script}}});
    ASSERT_TRUE(result) << script << ": " << result.error();
    EXPECT_EQ((*result)["exitCode"], exit_code) << script;
    EXPECT_EQ((*result)["stdout"], "before\n") << script;
  }
}

TEST_F(ShellRunInSandbox, KeepsTheEndsOfALongOutputWithinItsBound) {
  // 100,008 bytes of output, 10 of error, with a bound of 1,000 for each.
  const std::string script =
      "printf start; head -c 100000 /dev/zero | tr '\\0' a; printf end; printf 0123456789 >&2";
  const auto expected_out = "start" + std::string(495, 'a') + "\n[99008 bytes left out]\n" +
                            std::string(497, 'a') + "end";
  const auto result = shell_run_in(state_, json{{"command", {"sh", "-c", script}}}, 1000);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stdout"], expected_out);
  EXPECT_EQ((*result)["stderr"], "0123456789");
  EXPECT_EQ((*result)["exitCode"], 0);

  runtime::Runtime runtime(2);
  ShellToolContext context = shell_tool_context(state_);
  context.output_limit = 1000;
  const auto in_turn = runtime.block_on(run_shell_tool(
      context, json{{"command", {"sh", "-c", script}}}, runtime::CancellationToken()));
  ASSERT_TRUE(in_turn) << in_turn.error();
  EXPECT_EQ((*in_turn)["stdout"], expected_out);
}

// Sets the variables for the test's duration, restoring what was there.
class ScopedVariables {
 public:
  explicit ScopedVariables(const std::vector<std::pair<std::string, std::string>>& variables) {
    for (const auto& [name, value] : variables) {
      const char* before = ::getenv(name.c_str());
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShellRunInSandbox, ReachesNeitherTheDesktopsSocketsNorTheApplicationsSecrets) {
  testing::SandboxStandIns stand_ins(base_ / "session");
  const ScopedVariables variables(stand_ins.variables());
  // What the core registers for its data directory when it boots.
  tavolen::sandboxing::keep_from_sandboxes({stand_ins.data_dir, stand_ins.vault});
  workspace::WorkspaceState state = state_;
  state.origin = stand_ins.workspace;
  state.roots = {stand_ins.vault};
  state.free_write_roots = {stand_ins.workspace};
  // The X server's socket folder of this machine is not the stand-in's.
  auto probes = stand_ins.probes();
  std::erase_if(probes, [](const auto& probe) { return probe.name == "x11"; });

  const auto result = shell_run_in(
      state, json{{"command", {"sh", "-c", testing::SandboxStandIns::script(probes)}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stdout"], testing::SandboxStandIns::expected_output(probes))
      << (*result)["stderr"];
  EXPECT_EQ((*result)["exitCode"], 0);
}

TEST_F(ShellRunInSandbox, TheHandlerRunsInTheSharedWorkspace) {
  auto shared = std::make_shared<SharedWorkspace>();
  shared->state = state_;
  const ShellRun handler(shared);
  EXPECT_EQ(handler.effect(), ToolEffect::Write);
  EXPECT_EQ(handler.cacheable(), std::nullopt);
  const auto result = handler.call(json{{"command", {"pwd"}}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["stdout"], (base_ / "space").string() + "\n");
  auto receiver =
      handler.begin_egress(json{{"command", json::array()}}, EgressGate{}, runtime::Executor());
  EXPECT_EQ(receiver.try_recv(), ToolResult(std::unexpected("`command` must not be empty")));
}

TEST_F(ShellRunInSandbox, AStopEndsTheRunWithTheStopTextNotItsOutput) {
  runtime::Runtime runtime(2);
  runtime::CancellationToken token;
  const ShellToolContext context{state_.origin,
                                 sandbox::WorkspaceWrite{state_.free_write_roots, false}};
  auto run = runtime::spawn(
      runtime.executor(),
      run_shell_tool(
          context,
          json{
              {"command", {"sh", "-c", "trap '' TERM; echo partial; touch a/started; sleep 1000"}}},
          token));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(base_ / "space" / "a" / "started") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  token.cancel();
  EXPECT_EQ(runtime.block_on(run.join()),
            std::optional<ToolResult>(std::unexpected("shell_run stopped by user")));

  runtime::CancellationToken fired;
  fired.cancel();
  EXPECT_EQ(
      runtime.block_on(run_shell_tool(context, json{{"command", {"touch", "a/never"}}}, fired)),
      ToolResult(std::unexpected("shell_run stopped by user")));
  EXPECT_FALSE(std::filesystem::exists(base_ / "space" / "a" / "never"));

  EXPECT_EQ(runtime.block_on(run_shell_tool(context, json{{"command", "ls"}}, token)),
            ToolResult(std::unexpected("`command` must be an array of strings")));
  const auto done = runtime.block_on(run_shell_tool(
      context, json{{"command", {"sh", "-c", "exit 4"}}}, runtime::CancellationToken()));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["exitCode"], 4);
}

}  // namespace
}  // namespace tavolen::core::tools
