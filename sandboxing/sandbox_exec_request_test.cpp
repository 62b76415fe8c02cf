/*
 * Checks how a policy shapes what a sandboxed command gets: its environment variables and the
 * bubblewrap arguments. The first test runs a table of policies and kinds through sandbox_env; the
 * second compares whole argument lists, so the order of the options counts too.
 */
#include "sandboxing/sandbox_exec_request.h"

#include <gtest/gtest.h>

#include "sandboxing/bwrap_arguments.h"
#include "testing/temp_dir.h"

namespace tavolen::sandboxing {

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

TEST(SandboxEnv, NamesTheKindAndAClosedNetwork) {
  struct Case {
    SandboxPolicy policy;
    SandboxKind kind;
    Env env;
  };
  const std::vector<Case> cases = {
      {sandbox::ReadOnly{},
       SandboxKind::Bwrap,
       {{"TAVOLEN_SANDBOX", "bwrap"}, {"TAVOLEN_SANDBOX_NETWORK_DISABLED", "1"}}},
      {sandbox::WorkspaceWrite{{"/w"}, false},
       SandboxKind::Seatbelt,
       {{"TAVOLEN_SANDBOX", "seatbelt"}, {"TAVOLEN_SANDBOX_NETWORK_DISABLED", "1"}}},
      {sandbox::WorkspaceWrite{{"/w"}, true}, SandboxKind::Bwrap, {{"TAVOLEN_SANDBOX", "bwrap"}}},
      {sandbox::FullAccess{}, SandboxKind::None, {{"TAVOLEN_SANDBOX", "none"}}},
  };
  for (const auto& c : cases) {
    // Only the policy and the kind vary; the command and folder are fillers that sandbox_env does
    // not read.
    const SandboxExecRequest request{{"true"}, "/", c.policy};
    EXPECT_EQ(request.sandbox_env(c.kind), c.env) << sandbox_kind_text(c.kind);
  }
}

TEST(BwrapArguments, FollowThePolicy) {
  testing::TempDir dir;
  const auto root = dir.path() / "w";
  std::filesystem::create_directories(root);
  // A second name for the root, to show that a bind uses the resolved path.
  std::filesystem::create_directory_symlink(root, dir.path() / "link");
  const std::string real = std::filesystem::canonical(root).string();
  using Args = std::vector<std::string>;
  // These options are expected to end the list under each policy.
  const Args tail = {"--unshare-pid", "--die-with-parent", "--new-session", "--chdir", "/cwd"};
  auto with_tail = [&tail](Args head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };

  EXPECT_EQ(bwrap_arguments(sandbox::ReadOnly{}, "/cwd"),
            with_tail({"--ro-bind", "/", "/", "--dev", "/dev", "--tmpfs", "/dev/shm", "--proc",
                       "/proc", "--unshare-net"}));
  // The link turns into the real folder on both sides of the bind, and the missing root "gone"
  // adds no bind.
  EXPECT_EQ(bwrap_arguments(
                sandbox::WorkspaceWrite{{dir.path() / "link", dir.path() / "gone"}, false}, "/cwd"),
            with_tail({"--ro-bind", "/", "/", "--bind", real, real, "--dev", "/dev", "--tmpfs",
                       "/dev/shm", "--proc", "/proc", "--unshare-net"}));
  // With the network open, --unshare-net is absent.
  EXPECT_EQ(bwrap_arguments(sandbox::WorkspaceWrite{{root}, true}, "/cwd"),
            with_tail({"--ro-bind", "/", "/", "--bind", real, real, "--dev", "/dev", "--tmpfs",
                       "/dev/shm", "--proc", "/proc"}));
  // Full access binds the root with --bind instead of --ro-bind.
  EXPECT_EQ(
      bwrap_arguments(sandbox::FullAccess{}, "/cwd"),
      with_tail({"--bind", "/", "/", "--dev", "/dev", "--tmpfs", "/dev/shm", "--proc", "/proc"}));
}

}  // namespace
}  // namespace tavolen::sandboxing
