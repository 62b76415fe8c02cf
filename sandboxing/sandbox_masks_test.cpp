#include "sandboxing/sandbox_masks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sandboxing/bwrap_arguments.h"
#include "testing/sandbox_stand_ins.h"
#include "testing/temp_dir.h"

namespace tavolen::sandboxing {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

Paths sorted(Paths paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(SandboxMasks, CoverTheSessionsSocketsTheCredentialsAndThePrivateFolders) {
  testing::TempDir dir;
  const auto root = fs::canonical(dir.path());
  testing::SandboxStandIns stand_ins(root);
  std::vector<std::string> env;
  for (const auto& [name, value] : stand_ins.variables()) {
    env.push_back(name);
    env.back().append("=").append(value);
  }
  // A link to a masked path is followed; a missing path is left out.
  fs::create_directory_symlink(stand_ins.home / ".ssh", root / "ssh-link");
  const auto masks = sandbox_masks(env, {{stand_ins.data_dir, stand_ins.vault}},
                                   {stand_ins.x11_dir, root / "ssh-link", root / "missing"});
  // The home folder is covered whole, its credentials with it; the link to
  // one of them is followed to a path the home covers.
  EXPECT_EQ(sorted(masks.folders),
            sorted({stand_ins.x11_dir, stand_ins.home, stand_ins.runtime_dir, stand_ins.data_dir}));
  // The runtime folder's own sockets are covered with the folder.
  EXPECT_EQ(sorted(masks.files), sorted({stand_ins.agent_socket, stand_ins.bus_socket}));
  EXPECT_EQ(masks.readable, Paths{stand_ins.vault});
  EXPECT_EQ(sandbox_masks({"PATH=/bin"}, {}, {root / "ssh-link"}).folders,
            Paths{stand_ins.home / ".ssh"});

  // Without a private folder around it, the vault needs no binding back;
  // without HOME and session variables only the socket paths remain.
  const auto bare = sandbox_masks({"PATH=/bin", "HOME=relative"},
                                  {{root / "missing", stand_ins.vault}}, {stand_ins.x11_dir});
  EXPECT_EQ(bare, (SandboxMasks{{stand_ins.x11_dir}, {}, {}}));

  // A temporary folder is replaced whole; the masks inside it stay, so that
  // nothing bound back there uncovers them, and the vault is bound back.
  const auto temporary = sandbox_masks({"PATH=/bin"}, {{stand_ins.data_dir, stand_ins.vault}},
                                       {stand_ins.x11_dir}, {root, root / "missing"});
  EXPECT_EQ(temporary,
            (SandboxMasks{{stand_ins.x11_dir, stand_ins.data_dir}, {}, {stand_ins.vault}, {root}}));
}

TEST(SandboxMasks, BusAddressesNameTheirSocketPaths) {
  testing::TempDir dir;
  const auto root = fs::canonical(dir.path());
  testing::SandboxStandIns stand_ins(root);
  const std::vector<std::pair<std::string, Paths>> cases = {
      {"unix:path=" + stand_ins.bus_socket.string(), {stand_ins.bus_socket}},
      {"unix:abstract=/tmp/dbus-x,guid=1;unix:path=" + stand_ins.bus_socket.string() + ",guid=2",
       {stand_ins.bus_socket}},
      {"unix:path=" + (root / "session%2dbus").string(), {stand_ins.bus_socket}},
      {"unix:abstract=/tmp/dbus-x", {}},
      {"garbage", {}},
  };
  for (const auto& [address, files] : cases) {
    const auto masks = sandbox_masks({"DBUS_SESSION_BUS_ADDRESS=" + address}, {}, {});
    EXPECT_EQ(masks.files, files) << address;
  }
}

TEST(BwrapArguments, MaskAfterTheRootsOutsideAndBindTheRootsInsideBack) {
  testing::TempDir dir;
  const auto root = fs::canonical(dir.path());
  for (const auto& folder : {root / "data" / "vault" / "space", root / "home" / ".ssh"}) {
    fs::create_directories(folder);
  }
  const std::string data = (root / "data").string();
  const std::string vault = (root / "data" / "vault").string();
  const std::string space = (root / "data" / "vault" / "space").string();
  const std::string home = (root / "home").string();
  const std::string ssh = (root / "home" / ".ssh").string();
  const SandboxMasks masks{
      {root / "data", root / "home" / ".ssh"}, {root / "agent.sock"}, {root / "data" / "vault"}};
  using Args = std::vector<std::string>;
  const Args head = {"--ro-bind",
                     "/",
                     "/",
                     "--bind",
                     home,
                     home,
                     "--tmpfs",
                     data,
                     "--tmpfs",
                     ssh,
                     "--ro-bind",
                     "/dev/null",
                     (root / "agent.sock").string(),
                     "--ro-bind",
                     vault,
                     vault,
                     "--bind",
                     space,
                     space,
                     "--remount-ro",
                     data,
                     "--remount-ro",
                     ssh,
                     "--dev",
                     "/dev"};
  const auto args = bwrap_arguments(
      sandbox::WorkspaceWrite{{root / "home", root / "data" / "vault" / "space"}, false}, "/cwd",
      masks);
  ASSERT_GE(args.size(), head.size());
  EXPECT_EQ(Args(args.begin(), args.begin() + static_cast<long>(head.size())), head);

  // Under full access the vault bound back stays writable.
  const auto full = bwrap_arguments(sandbox::FullAccess{}, "/cwd", masks);
  const Args vault_writable = {"--bind", vault, vault};
  EXPECT_NE(std::search(full.begin(), full.end(), vault_writable.begin(), vault_writable.end()),
            full.end());
}

}  // namespace
}  // namespace tavolen::sandboxing
