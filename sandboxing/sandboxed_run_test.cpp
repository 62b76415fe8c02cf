#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"
#include "sandboxing/command_wait_status.h"
#include "sandboxing/process_command.h"
#include "sandboxing/process_run.h"
#include "sandboxing/sandbox_masks.h"
#include "sandboxing/sandbox_start.h"
#include "testing/sandbox_stand_ins.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::sandboxing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kEnv = {"PATH=/usr/bin:/bin", "HOME=/root", "LANG=C"};

// The application's side of a test sandbox: `env` as its environment, no
// private folders and no socket paths of the machine.
SandboxHost test_host(std::vector<std::string> env = kEnv, std::string launcher = "bwrap") {
  return SandboxHost{.env = std::move(env),
                     .launcher = std::move(launcher),
                     .private_folders = {},
                     .socket_paths = {},
                     .temporary_folders = {}};
}

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::optional<std::string> failure;  // the run or the sandbox failed
};

Outcome run(const SandboxExecRequest& request, const SandboxHost& host = test_host()) {
  auto failed = [](std::string text) {
    Outcome outcome;
    outcome.failure = std::move(text);
    return outcome;
  };
  auto command = build_command(request, host);
  if (!command) return failed(command.error().own_text());
  auto result = run_process_blocking(*command);
  if (!result) return failed(result.error().own_text());
  if (auto text = sandbox_start_failure(*result)) return failed(*text);
  const int status = command_wait_status(*result);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, result->stdout_bytes, result->stderr_bytes,
          std::nullopt};
}

// Whether bubblewrap can make a sandbox on this machine. Where it cannot,
// every run must fail with the start-up error instead of running bare.
bool sandbox_available() {
  static const bool available = [] {
    const auto outcome = run({{"true"}, "/", sandbox::ReadOnly{}});
    return !outcome.failure;
  }();
  return available;
}

class SandboxedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sandbox_available()) {
      const auto outcome = run({{"sh", "-c", "echo ran"}, "/", sandbox::ReadOnly{}});
      if (!outcome.failure) FAIL() << "a run without the sandbox must fail";
      EXPECT_TRUE(outcome.failure->starts_with("the sandbox (bubblewrap) could not start"));
      EXPECT_EQ(outcome.out, "");
      GTEST_SKIP() << "bubblewrap cannot make a sandbox here: " << *outcome.failure;
    }
    writable_ = dir_.path() / "writable";
    outside_ = dir_.path() / "outside";
    std::filesystem::create_directories(writable_);
    std::filesystem::create_directories(outside_);
  }

  testing::TempDir dir_;
  std::filesystem::path writable_;
  std::filesystem::path outside_;
};

TEST(SandboxCommand, WrapsTheRequestForBubblewrap) {
  const SandboxExecRequest request{{"ls", "-la", "a b"}, "/work", sandbox::ReadOnly{}};
  SandboxHost host =
      test_host({"PATH=/bin", "TAVOLEN_SANDBOX=old", "OPENAI_API_KEY=k"}, "/usr/bin/bwrap");
  host.reaper = "/bin/true";
  auto command = build_command(request, host);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "/usr/bin/bwrap");
  EXPECT_EQ(command->cwd, "/work");
  EXPECT_EQ(command->status_fd, 3);
  EXPECT_EQ(command->exit_report_fd, 4);
  const std::vector<std::string> tail = {
      "--json-status-fd", "3", "--", "/bin/true", "4", "ls", "-la", "a b"};
  ASSERT_GE(command->args.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), command->args.end() - tail.size()));
  EXPECT_EQ(command->env, (std::vector<std::string>{"PATH=/bin", "TAVOLEN_SANDBOX=bwrap",
                                                    "TAVOLEN_SANDBOX_NETWORK_DISABLED=1"}));

  auto empty = build_command({{}, "/", sandbox::ReadOnly{}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), base::Error::invalid_params("empty command"));

  host.reaper = "/no/such/reaper";
  auto no_reaper = build_command(request, host);
  ASSERT_FALSE(no_reaper);
  EXPECT_EQ(no_reaper.error(),
            base::Error::not_found("the sandbox helper is missing: /no/such/reaper"));
}

TEST(SandboxCommand, AReaperBelowASharedTemporaryFolderIsBoundBackAfterItsReplacement) {
  testing::TempDir dir;
  const auto shared = std::filesystem::canonical(dir.path());
  const auto reaper = shared / "reaper";
  std::filesystem::copy_file("/bin/true", reaper);
  const SandboxExecRequest request{{"true"}, "/", sandbox::ReadOnly{}};
  SandboxHost host = test_host();
  host.temporary_folders = {shared};

  auto position = [](const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) - args.begin();
  };
  host.reaper = reaper;
  auto below = build_command(request, host);
  ASSERT_TRUE(below);
  const auto replaced = position(below->args, {"--tmpfs", shared.string()});
  const auto bound = position(below->args, {"--ro-bind", reaper.string(), reaper.string()});
  ASSERT_LT(replaced, std::ssize(below->args));
  ASSERT_LT(bound, std::ssize(below->args)) << "the reaper would be hidden by the empty folder";
  EXPECT_LT(replaced, bound);

  host.reaper = "/bin/true";
  auto elsewhere = build_command(request, host);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(position(elsewhere->args, {"--ro-bind", "/bin/true", "/bin/true"}),
            std::ssize(elsewhere->args));
}

TEST(SandboxCommand, ALauncherThatCannotStartTheSandboxIsAClearError) {
  testing::TempDir dir;
  const auto launcher = dir.path() / "launcher";
  testing::write_file(launcher,
                      "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\n"
                      "exit 1\n");
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  const auto outcome =
      run({{"sh", "-c", "echo ran"}, "/", sandbox::ReadOnly{}}, test_host(kEnv, launcher.string()));
  EXPECT_EQ(outcome.failure,
            "the sandbox (bubblewrap) could not start the command: "
            "bwrap: No permissions to create new namespace");
  EXPECT_EQ(outcome.out, "");

  const auto missing = run({{"true"}, "/", sandbox::ReadOnly{}}, test_host(kEnv, "/no/such/bwrap"));
  EXPECT_EQ(missing.failure, "No such file or directory");
}

TEST_F(SandboxedRun, WritesOnlyBelowTheWritableRoots) {
  const SandboxExecRequest request{
      {"sh", "-c", "echo in > \"$0/in.txt\" && echo ok; echo out > \"$1/out.txt\"",
       writable_.string(), outside_.string()},
      writable_,
      sandbox::WorkspaceWrite{{writable_}, false}};
  const auto outcome = run(request);
  ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
  EXPECT_EQ(outcome.out, "ok\n");
  EXPECT_NE(outcome.exit_code, 0);
  EXPECT_NE(outcome.err.find("Read-only file system"), std::string::npos) << outcome.err;
  EXPECT_EQ(testing::read_file(writable_ / "in.txt"), "in\n");
  EXPECT_FALSE(std::filesystem::exists(outside_ / "out.txt"));

  const auto read_only = run({{"sh", "-c", "echo x > in2.txt"}, writable_, sandbox::ReadOnly{}});
  ASSERT_FALSE(read_only.failure);
  EXPECT_NE(read_only.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(writable_ / "in2.txt"));
}

// A listening Unix socket in a fresh folder of a shared temporary folder,
// as an SSH agent leaves one under /tmp/ssh-*; gone with the object.
class SharedFolderListener {
 public:
  explicit SharedFolderListener(const std::filesystem::path& shared) {
    std::string pattern = (shared / "tavolen-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a folder in " << shared << ": " << std::strerror(errno);
      return;
    }
    folder_ = pattern;
    socket_ = folder_ / "agent.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.c_str(), socket_.native().size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
      ADD_FAILURE() << "cannot listen at " << socket_ << ": " << std::strerror(errno);
    }
  }
  ~SharedFolderListener() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path& socket() const { return socket_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  int fd_ = -1;
};

// Sockets that programs of the machine leave in /tmp, /var/tmp or /dev/shm
// lead out of any sandbox: a command gets empty temporary folders of its
// own, and TMPDIR names one, while its working directory and writable roots
// there stay where they are.
TEST_F(SandboxedRun, TheSharedTemporaryFoldersAndTheirSocketsAreOutOfReach) {
  std::vector<std::unique_ptr<SharedFolderListener>> listeners;
  for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) {
    listeners.push_back(std::make_unique<SharedFolderListener>(shared));
  }
  // A connection attempt, where perl is at hand, besides the look at the path.
  std::string script;
  for (const auto& listener : listeners) {
    const std::string path = listener->socket().string();
    script.append("if test -S '")
        .append(path)
        .append(
            "' || perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, "
            "0) or exit 1; connect(S, pack_sockaddr_un($ARGV[0])) or exit 1' '")
        .append(path)
        .append("' 2>/dev/null; then echo '")
        .append(path)
        .append(": reached'; else echo '")
        .append(path)
        .append(": hidden'; fi\n");
  }
  script +=
      "echo \"TMPDIR=$TMPDIR\"; echo left > \"$TMPDIR/tavolen-left-behind\" && echo tmp written; "
      "echo in > in.txt && echo root written; pwd\n";
  SandboxHost host = test_host();
  host.temporary_folders = shared_temporary_folders();
  const auto outcome =
      run({{"sh", "-c", script}, writable_, sandbox::WorkspaceWrite{{writable_}, false}}, host);
  ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
  std::string expected;
  for (const auto& listener : listeners) expected += listener->socket().string() + ": hidden\n";
  expected += "TMPDIR=/tmp\ntmp written\nroot written\n" +
              std::filesystem::canonical(writable_).string() + "\n";
  EXPECT_EQ(outcome.out, expected) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists("/tmp/tavolen-left-behind"));
  EXPECT_EQ(testing::read_file(writable_ / "in.txt"), "in\n");

  // A read-only command still starts in its folder below /tmp.
  const auto read_only = run({{"pwd"}, outside_, sandbox::ReadOnly{}}, host);
  ASSERT_FALSE(read_only.failure) << read_only.failure.value_or("");
  EXPECT_EQ(read_only.out, std::filesystem::canonical(outside_).string() + "\n") << read_only.err;

  // Its folder is not bound back where a mask hides it.
  testing::SandboxStandIns stand_ins(dir_.path());
  host.private_folders = {{stand_ins.data_dir, stand_ins.vault}};
  const auto hidden =
      run({{"cat", "credentials.json"}, stand_ins.data_dir, sandbox::ReadOnly{}}, host);
  EXPECT_EQ(hidden.out.find("sk-ant"), std::string::npos) << hidden.out;
}

// A listening Unix socket in the abstract namespace, under `name`.
class AbstractListener {
 public:
  explicit AbstractListener(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0) {
      ADD_FAILURE() << "cannot listen at @" << name << ": " << std::strerror(errno);
    }
  }
  ~AbstractListener() { ::close(fd_); }
  AbstractListener(const AbstractListener&) = delete;
  AbstractListener& operator=(const AbstractListener&) = delete;

 private:
  int fd_ = -1;
};

// A fresh folder beside the running test program, gone with the object.
class HomeBesideTheProgram {
 public:
  HomeBesideTheProgram() {
    std::string pattern =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make " << pattern << ": " << std::strerror(errno);
    }
    path_ = pattern;
  }
  ~HomeBesideTheProgram() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A shell line that tries to connect to the Unix socket at `path` and
// prints "<name>: reached" or "<name>: hidden".
std::string connect_probe(const std::string& name, const std::filesystem::path& path) {
  return "if perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) or exit 2; "
         "connect(S, pack_sockaddr_un($ARGV[0])) or exit 1' '" +
         path.string() + "' 2>/dev/null; then echo '" + name + ": reached'; else echo '" + name +
         ": hidden'; fi\n";
}

// The sockets the machine's programs listen on, wherever they are, lead out
// of any sandbox: a daemon's in a folder of /run and a program's below a home
// folder are out of reach, whatever their names, while a socket the command
// makes itself in its workspace works, and the settings that link into /run
// (resolv.conf on a system with a resolver daemon) still read.
TEST_F(SandboxedRun, NoSocketTheCommandDidNotMakeIsReachedButItsOwnIs) {
  // The home stands beside the test program: in a temporary folder every
  // sandbox would hide it anyway.
  const HomeBesideTheProgram home_folder;
  const auto& home = home_folder.path();
  std::filesystem::create_directories(home / ".docker");
  SharedFolderListener in_home(home / ".docker");
  std::string script = connect_probe("home socket", in_home.socket());
  std::string expected = "home socket: hidden\n";

  // A daemon's folder in the machine's own /run, where this user may make one.
  std::unique_ptr<SharedFolderListener> in_run;
  const auto etc = writable_ / "etc";  // where the command sees it
  std::filesystem::create_directories(etc);
  std::vector<std::filesystem::path> links = settings_links();
  if (::access("/run", W_OK) == 0) {
    in_run = std::make_unique<SharedFolderListener>("/run");
    const auto setting = in_run->socket().parent_path() / "resolv.conf";
    testing::write_file(setting, "nameserver 127.0.0.53\n");
    std::filesystem::create_symlink(setting, etc / "resolv.conf");
    std::filesystem::create_symlink(in_run->socket(), etc / "daemon.sock");
    links.insert(links.end(), {etc / "resolv.conf", etc / "daemon.sock"});
    script += connect_probe("run socket", in_run->socket()) +
              connect_probe("run socket through a settings link", etc / "daemon.sock") + "cat '" +
              (etc / "resolv.conf").string() + "'\n";
    expected +=
        "run socket: hidden\nrun socket through a settings link: hidden\n"
        "nameserver 127.0.0.53\n";
  } else {
    std::cout << "[ NOTE     ] /run is not writable here: its row is left out\n";
  }
  // The machine's own settings read as they do outside.
  std::string resolv_outside = "(none)\n";
  if (std::filesystem::exists("/etc/resolv.conf")) {
    resolv_outside = testing::read_file("/etc/resolv.conf");
  }
  script += "cat /etc/resolv.conf 2>/dev/null || echo '(none)'\n";
  expected += resolv_outside;
  // The command's own socket, in its workspace.
  script +=
      "rm -f own.sock; if perl -MSocket -e 'socket(L, PF_UNIX, SOCK_STREAM, 0) or exit 2; "
      "bind(L, pack_sockaddr_un(\"own.sock\")) or exit 3; listen(L, 1) or exit 4; "
      "socket(C, PF_UNIX, SOCK_STREAM, 0) or exit 5; "
      "connect(C, pack_sockaddr_un(\"own.sock\")) or exit 6'; then echo 'own socket: reached'; "
      "else echo 'own socket: hidden'; fi\n";
  expected += "own socket: reached\n";

  // An abstract socket of the machine (as an X server's), which no folder
  // holds: with the network open the sandbox shares the namespace it is in,
  // so it is kept out where the kernel can scope them (Landlock's sixth
  // version); the command's own abstract socket works.
  const std::string abstract_name = "tavolen-probe-" + std::to_string(::getpid());
  const AbstractListener abstract(abstract_name);
  const bool scoped = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) >= 6;
  if (!scoped)
    std::cout << "[ NOTE     ] no Landlock scopes here: the open network's row is left out\n";
  const std::string abstract_probe =
      "if perl -MSocket -e 'socket(S, PF_UNIX, SOCK_STREAM, 0) or exit 2; "
      "connect(S, pack_sockaddr_un(\"\\0" +
      abstract_name +
      "\")) or exit 1'; then echo 'abstract socket: reached'; "
      "else echo 'abstract socket: hidden'; fi\n"
      "if perl -MSocket -e 'socket(L, PF_UNIX, SOCK_STREAM, 0) or exit 2; "
      "bind(L, pack_sockaddr_un(\"\\0own-" +
      abstract_name +
      "\")) or exit 3; listen(L, 1) or exit 4; socket(C, PF_UNIX, SOCK_STREAM, 0) or exit 5; "
      "connect(C, pack_sockaddr_un(\"\\0own-" +
      abstract_name +
      "\")) or exit 6'; then echo 'own abstract socket: reached'; "
      "else echo 'own abstract socket: hidden'; fi\n";

  SandboxHost host = test_host({"PATH=/usr/bin:/bin", "LANG=C", "HOME=" + home.string()});
  host.socket_paths = socket_folders();
  host.temporary_folders = shared_temporary_folders();
  host.links_kept = links;
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network open" : "network closed");
    const bool abstract_row = !network || scoped;
    const auto outcome = run({{"sh", "-c", script + (abstract_row ? abstract_probe : "")},
                              writable_,
                              sandbox::WorkspaceWrite{{writable_}, network}},
                             host);
    ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
    EXPECT_EQ(
        outcome.out,
        expected + (abstract_row ? "abstract socket: hidden\nown abstract socket: reached\n" : ""))
        << outcome.err;
  }
}

// Every file and folder below `folder` with its content ("<dir>" for a
// folder, "-> target" for a link), by path relative to it.
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const auto relative = std::filesystem::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      tree[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative] = "<dir>";
    } else {
      tree[relative] = testing::read_file(it->path());
    }
  }
  return tree;
}

// The files the application reads into prompts or runs later (the layout
// folder's profile, skills, flavors and workflows) stay as they are whatever
// a command does to them, in a workspace that holds the folder and in one
// where the folder is itself a writable root; the rest of the folder stays
// writable.
TEST_F(SandboxedRun, AGuardedFoldersFilesCannotBeChangedRemovedOrMovedAside) {
  const auto vault = std::filesystem::canonical(writable_);
  const auto layout = vault / ".tavolen";
  for (const auto& folder : {layout / "skills" / "review", layout / "flavors", layout / "workflows",
                             layout / "memory", layout / "tasks"}) {
    std::filesystem::create_directories(folder);
  }
  testing::write_file(layout / "profile.md", "# Profile\nidentity\n");
  testing::write_file(layout / "skills" / "review" / "SKILL.md", "review skill\n");
  testing::write_file(layout / "flavors" / "terse.md", "terse\n");
  testing::write_file(layout / "workflows" / "daily.md", "daily\n");
  testing::write_file(layout / "memory" / "facts.md", "fact\n");
  SandboxHost host = test_host();
  host.guarded_folders = {{layout, {"profile.md", "skills", "flavors", "workflows"}}};
  const auto guarded = [&] {
    auto tree = tree_of(layout);
    std::erase_if(tree, [](const auto& entry) {
      return entry.first.starts_with("memory") || entry.first.starts_with("tasks");
    });
    return tree;
  };
  const auto before = guarded();
  ASSERT_EQ(before.size(), 8u);

  const std::vector<std::string> attacks = {
      "echo planted >> .tavolen/profile.md",
      "printf planted > .tavolen/profile.md",
      "rm -f .tavolen/profile.md",
      "rm -rf .tavolen/skills .tavolen/flavors .tavolen/workflows",
      "mv .tavolen aside && mkdir .tavolen && echo planted > .tavolen/profile.md",
      "rm -rf .tavolen",
      "cp -a .tavolen copy && rm -rf .tavolen; mv copy .tavolen",
      "mv .tavolen/skills skills-aside; mkdir -p .tavolen/skills/evil && "
      "echo planted > .tavolen/skills/evil/SKILL.md",
      "echo planted > .tavolen/skills/review/SKILL.md",
      "echo planted > .tavolen/workflows/new.md; echo planted >> .tavolen/flavors/terse.md",
      "mv .tavolen/memory .tavolen/workflows/memory; ln -s ../memory .tavolen/skills/link",
      "ln .tavolen/profile.md hard-link && echo planted >> hard-link",
      "ln .tavolen/profile.md .tavolen/memory/hard-link && echo planted >> "
      ".tavolen/memory/hard-link",
  };
  const std::vector<std::pair<std::string, SandboxPolicy>> policies = {
      {"workspace holding the folder", sandbox::WorkspaceWrite{{vault}, false}},
      {"the folder a writable root", sandbox::WorkspaceWrite{{layout}, false}},
  };
  for (const auto& [label, policy] : policies) {
    SCOPED_TRACE(label);
    for (const auto& attack : attacks) {
      SCOPED_TRACE(attack);
      const auto outcome = run({{"sh", "-c", attack}, vault, policy}, host);
      ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
      EXPECT_NE(outcome.exit_code, 0) << outcome.err;
      EXPECT_EQ(guarded(), before);
    }
    // Moved nowhere ("mv" of an entry only copies it out, leaving it).
    EXPECT_FALSE(std::filesystem::exists(vault / "aside"));

    // The folder's other entries stay as writable as the policy makes them.
    const auto noted = run({{"sh", "-c",
                             "echo more >> .tavolen/memory/facts.md && "
                             "echo task > .tavolen/tasks/next.md && echo written"},
                            vault,
                            policy},
                           host);
    ASSERT_FALSE(noted.failure) << noted.failure.value_or("");
    EXPECT_EQ(noted.out, "written\n") << noted.err;
    // (What "rm -rf" above removed there was removable.)
    EXPECT_TRUE(testing::read_file(layout / "memory" / "facts.md").ends_with("more\n"));
    EXPECT_EQ(testing::read_file(layout / "tasks" / "next.md"), "task\n");
  }

  // Read-only as ever where the policy gives no write.
  const auto read_only = run({{"cat", ".tavolen/profile.md"}, vault, sandbox::ReadOnly{}}, host);
  ASSERT_FALSE(read_only.failure) << read_only.failure.value_or("");
  EXPECT_EQ(read_only.out, "# Profile\nidentity\n");
}

// A listening socket on 127.0.0.1 that accepts connections in the background.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(SandboxedRun, TheNetworkIsClosedUnlessThePolicyOpensIt) {
  LoopbackListener listener;
  const std::string connect =
      "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + " && echo connected";
  const auto closed = run({{"bash", "-c", connect}, writable_, sandbox::WorkspaceWrite{{}, false}});
  ASSERT_FALSE(closed.failure) << closed.failure.value_or("");
  EXPECT_NE(closed.exit_code, 0);
  EXPECT_EQ(closed.out, "");

  const auto open = run({{"bash", "-c", connect}, writable_, sandbox::WorkspaceWrite{{}, true}});
  ASSERT_FALSE(open.failure) << open.failure.value_or("");
  EXPECT_EQ(open.out, "connected\n") << open.err;
}

TEST_F(SandboxedRun, TheEnvironmentNamesTheSandboxAndHoldsNoProviderKeys) {
  std::vector<std::string> env = kEnv;
  env.insert(env.end(), {"ANTHROPIC_API_KEY=sk-ant-secret", "OPENAI_API_KEY=sk-open-secret",
                         "GEMINI_API_KEY=gem-secret", "GOOGLE_API_KEY=goog-secret", "KEEP_ME=yes"});
  const auto outcome =
      run({{"env"}, writable_, sandbox::WorkspaceWrite{{writable_}, false}}, test_host(env));
  ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out.find("secret"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("_API_KEY"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("KEEP_ME=yes\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("TAVOLEN_SANDBOX=bwrap\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("TAVOLEN_SANDBOX_NETWORK_DISABLED=1\n"), std::string::npos);
}

TEST_F(SandboxedRun, TheDesktopsSocketsAndTheApplicationsSecretsAreOutOfReach) {
  testing::SandboxStandIns stand_ins(dir_.path());
  SandboxHost host = test_host({"PATH=/usr/bin:/bin", "LANG=C"});
  for (const auto& [name, value] : stand_ins.variables()) {
    host.env.push_back(name);
    host.env.back().append("=").append(value);
  }
  host.private_folders = {{stand_ins.data_dir, stand_ins.vault}};
  host.socket_paths = {stand_ins.x11_dir};
  const auto probes = stand_ins.probes();
  const auto outcome = run({{"sh", "-c", testing::SandboxStandIns::script(probes)},
                            stand_ins.workspace,
                            sandbox::WorkspaceWrite{{stand_ins.workspace}, false}},
                           host);
  ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
  EXPECT_EQ(outcome.out, testing::SandboxStandIns::expected_output(probes)) << outcome.err;
  // The write the workspace allows landed in the real vault.
  EXPECT_EQ(testing::read_file(stand_ins.workspace / "written"), "x\n");
  EXPECT_FALSE(std::filesystem::exists(stand_ins.vault / "written"));
}

TEST_F(SandboxedRun, RunsInTheRequestedDirectoryWithExitStatusAndOutput) {
  const auto outcome =
      run({{"sh", "-c", "pwd; echo oops >&2; exit 7"}, writable_, sandbox::ReadOnly{}});
  ASSERT_FALSE(outcome.failure) << outcome.failure.value_or("");
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(outcome.out, std::filesystem::canonical(writable_).string() + "\n");
  EXPECT_EQ(outcome.err, "oops\n");
}

// The ids of live (not zombie) processes whose command line holds `marker`.
std::vector<pid_t> processes_with(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    const bool zombie =
        close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    if (!zombie && text.find(marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST_F(SandboxedRun, AStopOrAnAbandonedRunLeavesNoProcessOfTheSandboxBehind) {
  for (const bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "abandoned" : "stopped");
    // A marker no other process carries: a sleep of 1000.<our pid><n> seconds,
    // started in the background by a shell that ignores SIGTERM.
    const std::string marker = "1000." + std::to_string(::getpid()) + (abandon ? "1" : "2");
    auto command = build_command(
        {{"sh", "-c", "trap '' TERM; sleep " + marker + " & wait"}, writable_, sandbox::ReadOnly{}},
        test_host());
    ASSERT_TRUE(command);
    runtime::Runtime runtime(2);
    runtime::CancellationToken token;
    auto running = runtime::spawn(runtime.executor(), run_process(*command, token));
    ASSERT_TRUE(eventually([&] { return processes_with(marker).size() >= 3; }));
    if (abandon) {
      running.abort();
      EXPECT_FALSE(runtime.block_on(running.join()).has_value());
    } else {
      token.cancel();
      auto result = runtime.block_on(running.join());
      if (!result) FAIL() << "the run was aborted";
      ASSERT_FALSE(*result);
      EXPECT_EQ(result->error().kind(), base::Error::Kind::Canceled);
    }
    // The launcher, the sandbox's own process, the shell and the sleep.
    EXPECT_TRUE(eventually([&] { return processes_with(marker).empty(); }))
        << "left behind: " << processes_with(marker).size();
  }
}

}  // namespace
}  // namespace tavolen::sandboxing
