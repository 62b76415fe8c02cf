/*
 * Tests the focus socket against real sockets and temporary directories: the choice of directory,
 * the hashed name, the claim and the listener. Claims are made twice within one process, which
 * works because the kernel completes a connect from the backlog before anybody accepts. Where the
 * listener runs on the runtime's threads, results are polled with wait_until. Warnings are
 * compared word for word, so a changed log text in the claim or listener code needs a change here
 * too.
 */
#include "app/shell/focus_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/runtime.h"
#include "testing/captured_log.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::fixed_env;
using testing::TempDir;

// Connects to the socket and closes at once; the errno of a failure, else 0.
int connect_once(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds. The address was zeroed, so the name stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // Read before close, which may overwrite errno.
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Polls about every millisecond and tests the condition before the deadline, so one that already
// holds succeeds without sleeping. The limit matters only on failure. The condition runs
// repeatedly and may gather state between calls, as the recv loop below does.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(FocusSocketDirTest, TheRuntimeDirectoryServesWhenItIsThisUsers) {
  TempDir runtime_dir;
  const auto dir = focus_socket_dir(fixed_env({{"XDG_RUNTIME_DIR", runtime_dir.path().native()}}));
  ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
  EXPECT_EQ(*dir, runtime_dir.path());
}

TEST(FocusSocketDirTest, ElseAPrivateDirectoryIsMadeInTheTemporaryDirectory) {
  TempDir tmp;
  // "relative" lacks the leading slash, so the runtime directory is passed over and TMPDIR is
  // used.
  const auto env = fixed_env({{"TMPDIR", tmp.path().native()}, {"XDG_RUNTIME_DIR", "relative"}});
  const auto dir = focus_socket_dir(env);
  ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
  EXPECT_EQ(*dir, tmp.path() / ("tavolen-" + std::to_string(::geteuid())));
  struct stat info {};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second look accepts the directory it made.
  EXPECT_EQ(focus_socket_dir(env), dir);
}

TEST(FocusSocketDirTest, APrivateDirectoryOpenToOthersIsRefused) {
  TempDir tmp;
  const auto dir = tmp.path() / ("tavolen-" + std::to_string(::geteuid()));
  // mkdir's mode is cut by the umask: under 077 the directory would come out as 0700 and be
  // accepted. The chmod that follows makes it 0755 for certain.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ::chmod(dir.c_str(), 0755);
  const auto refused = focus_socket_dir(fixed_env({{"TMPDIR", tmp.path().native()}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), dir.native() + " is not a private directory of this user");
}

// The link and the "/./" spelling both resolve to the same real path. "other" does not exist and
// is hashed as written.
TEST(FocusSocketPathTest, TheNameDependsOnTheRealPathOnly) {
  TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directories(data);
  fs::create_directory_symlink(data, temp.path() / "link");
  // Need not exist, as focus_socket_path merely joins it with the name.
  const fs::path sockets("/run/sockets");
  const auto direct = focus_socket_path(sockets, data);
  EXPECT_EQ(focus_socket_path(sockets, temp.path() / "link"), direct);
  EXPECT_EQ(focus_socket_path(sockets, data.native() + "/./"), direct);
  EXPECT_NE(focus_socket_path(sockets, temp.path() / "other"), direct);
  EXPECT_EQ(direct.parent_path(), sockets);
  const std::string name = direct.filename().native();
  ASSERT_TRUE(name.starts_with("tavolen-"));
  const std::string hex = name.substr(8);
  EXPECT_FALSE(hex.empty());
  // A 64-bit value has at most 16 hexadecimal digits. It is printed without padding, so the first
  // digit is not 0 unless the whole hash is.
  EXPECT_LE(hex.size(), 16u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(hex.front(), '0');
}

TEST(FocusSocketPathTest, AMissingDirectoryIsHashedAsWritten) {
  // The trailing slash adds one empty component, which is skipped: both spellings feed "no",
  // "such" and "dir".
  EXPECT_EQ(data_dir_hash("/no/such/dir"), data_dir_hash("/no/such/dir/"));
  EXPECT_NE(data_dir_hash("/no/such/dir"), data_dir_hash("/no/such/di"));
  // Component lengths are mixed in: the same bytes split otherwise differ.
  EXPECT_NE(data_dir_hash("/no/ab/c"), data_dir_hash("/no/a/bc"));
}

TEST(FocusClaimTest, TheFirstLaunchOwnsTheSecondIsForwarded) {
  TempDir temp;
  const auto path = temp.path() / "tavolen-test";
  const FocusClaim first = claim_focus_socket(path);
  ASSERT_TRUE(std::holds_alternative<FocusOwned>(first));
  const int fd = std::get<FocusOwned>(first).fd.get();
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

  // Returns although nobody has accepted yet: the connection and its bytes wait in the listener's
  // queue. That lets a single thread play both launches.
  const FocusClaim second = claim_focus_socket(path);
  EXPECT_TRUE(std::holds_alternative<FocusForwarded>(second));
  // The owner finds the forwarded request waiting with its five bytes.
  const int peer = ::accept(fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  char buffer[16] = {};
  std::size_t received = 0;
  // recv gives 0 once the five bytes are drained and the other end is closed. Until then an empty
  // queue gives -1, and MSG_DONTWAIT keeps that from blocking, so the polling goes on.
  ASSERT_TRUE(wait_until([&] {
    const ssize_t n = ::recv(peer, buffer + received, sizeof(buffer) - received, MSG_DONTWAIT);
    if (n > 0) received += static_cast<std::size_t>(n);
    return n == 0;  // the launch closed its end
  }));
  EXPECT_EQ(std::string(buffer, received), "focus");
  ::close(peer);
}

TEST(FocusClaimTest, AStaleSocketFileIsReclaimed) {
  TempDir temp;
  const auto path = temp.path() / "tavolen-stale";
  FocusClaim ended = claim_focus_socket(path);
  ASSERT_TRUE(std::holds_alternative<FocusOwned>(ended));
  // Assigning another alternative destroys the FocusOwned and closes its listener. Closing a Unix
  // socket does not remove its file, which is how a stale one comes about.
  ended = FocusUnguarded{};  // the owner ended; its file stays
  ASSERT_TRUE(fs::exists(path));
  // This is one of the two errors after which a claim unlinks the file; the other is ENOENT.
  EXPECT_EQ(connect_once(path), ECONNREFUSED);

  const FocusClaim next = claim_focus_socket(path);
  ASSERT_TRUE(std::holds_alternative<FocusOwned>(next));
  EXPECT_EQ(connect_once(path), 0);
}

TEST(FocusClaimTest, ASocketPathTooLongStartsUnguardedAndTouchesNothing) {
  TempDir temp;
  // The 120 characters alone exceed the 108 bytes of sun_path, so the claim ends before a socket
  // is opened or a file unlinked.
  const auto path = temp.path() / std::string(120, 'x');
  CapturedLog log;
  EXPECT_TRUE(std::holds_alternative<FocusUnguarded>(claim_focus_socket(path)));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(),
            "warning focus socket connect failed; not unlinking a possibly-live owner: File name "
            "too long (os error 36)");
}

// connect fails with ENOENT, which leads on to the bind. That fails with ENOENT too, which counts
// as Failed and not InUse, so there is no second round.
TEST(FocusClaimTest, ASocketThatCannotBeBoundStartsUnguarded) {
  TempDir temp;
  CapturedLog log;
  // Nobody listens in a directory that does not exist, and nothing can be
  // bound there either.
  EXPECT_TRUE(std::holds_alternative<FocusUnguarded>(
      claim_focus_socket(temp.path() / "missing" / "tavolen-x")));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(),
            "warning focus socket bind failed: No such file or directory (os error 2)");
}

TEST(FocusListenerTest, EveryConnectionOfThisUserShowsTheWindow) {
  TempDir temp;
  const auto path = temp.path() / "tavolen-listen";
  FocusClaim claim = claim_focus_socket(path);
  ASSERT_TRUE(std::holds_alternative<FocusOwned>(claim));
  runtime::Runtime runtime(2);
  // Atomic because show runs on a thread of the runtime while the test thread reads the count.
  std::atomic<int> shown{0};
  spawn_focus_listener(runtime.executor(), std::move(std::get<FocusOwned>(claim).fd),
                       [&] { ++shown; });
  // A client that sends nothing counts, and so does a forwarded launch.
  EXPECT_EQ(connect_once(path), 0);
  // Waiting for the first count before the second connection ties each step to its own request.
  EXPECT_TRUE(wait_until([&] { return shown == 1; }));
  EXPECT_TRUE(std::holds_alternative<FocusForwarded>(claim_focus_socket(path)));
  EXPECT_TRUE(wait_until([&] { return shown == 2; }));
}

TEST(FocusListenerTest, AnotherUsersConnectionIsRefused) {
  // Only root can switch the child process to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The directory is then opened to 0755, as the other user must be able to pass through it to
  // reach the socket.
  TempDir temp;
  ::chmod(temp.path().c_str(), 0755);
  const auto path = temp.path() / "tavolen-peer";
  FocusClaim claim = claim_focus_socket(path);
  ASSERT_TRUE(std::holds_alternative<FocusOwned>(claim));
  ::chmod(path.c_str(), 0777);  // reachable, so that only the peer check stands
  runtime::Runtime runtime(2);
  std::atomic<int> shown{0};
  CapturedLog log;
  spawn_focus_listener(runtime.executor(), std::move(std::get<FocusOwned>(claim).fd),
                       [&] { ++shown; });

  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group. Exit status 2 means the switch failed, 1 that the connect did. _exit skips
    // destructors, so the child does not remove the parent's temporary directory.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    ::_exit(connect_once(path) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The connect succeeds even for a refused user, since the check comes after the accept. The
  // logged warning is what shows the refusal.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
  EXPECT_TRUE(wait_until([&] {
    for (const auto& line : log.lines()) {
      if (line == "warning focus request from another user refused") return true;
    }
    return false;
  }));
  // This user's own request still gets through, and the refused one never did.
  EXPECT_EQ(connect_once(path), 0);
  // The refusal is already logged and connections are handled one after another, so this count
  // comes from the test's own connection.
  EXPECT_TRUE(wait_until([&] { return shown == 1; }));
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tavolen::app
