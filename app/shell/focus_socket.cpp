/*
 * Lets a second launch on the same data directory raise the window of the first instead of
 * starting beside it. claim_focus_for picks a socket directory, derives the socket's name from the
 * data directory and then tries to connect. A live owner of the same user is sent the focus
 * request, while a missing or refusing socket is bound anew and its descriptor returned in
 * FocusOwned. That descriptor goes to spawn_focus_listener, and connections made in between wait
 * in the backlog because the socket already listens. A failed step is logged and gives
 * FocusUnguarded, so the caller can still start.
 */
#include "app/shell/focus_socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "base/siphash.h"
#include "core/error.h"
#include "runtime/sleep.h"
#include "runtime/task.h"

namespace tavolen::app {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

std::string errno_text(int error_number) { return core::IoError::from_errno(error_number).message; }

// A directory that only this user can enter: owned by the effective user,
// no access for group or others, and not a symbolic link.
bool is_private_directory(const fs::path& dir) {
  // lstat looks at the link itself, so a symbolic link fails S_ISDIR even when its target would
  // pass. The mask 077 covers group and others: 0755 leaves 055 and is refused, 0700 leaves 0.
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Looser than is_private_directory: links are followed and the mode is not looked at. It serves
// the directory named by the environment, not the one made here.
bool is_own_directory(const fs::path& dir) {
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Sets error_number only when it returns nullopt. A path with an embedded null byte is refused as
// well, since the kernel would read a shorter name than the one given.
std::optional<sockaddr_un> socket_address(const fs::path& path, int& error_number) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path) || text.find('\0') != std::string::npos) {
    error_number = ENAMETOOLONG;
    return std::nullopt;
  }
  // The extra byte is the terminator. The size check above leaves room for it: with the 108 bytes
  // Linux gives sun_path, the longest accepted path has 107.
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd) {
  // The kernel fills these in from the connect or listen call, so they do not depend on anything
  // the peer sends.
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

// Sends the request piece by piece, as one send may take fewer bytes than offered: after 2 of the
// 5 bytes, "cus" is left for the next round.
void send_focus_request(int fd) {
  std::string_view rest = kFocusRequest;
  while (!rest.empty()) {
    // The owner may close without reading. MSG_NOSIGNAL turns that into an error return, where
    // SIGPIPE would end this process by default.
    const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the owner is told by the connection itself
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// InUse is kept apart from Failed because it is the one outcome worth another connect: somebody
// else has just become the owner.
enum class BindOutcome { Bound, InUse, Failed };

// On Bound the listening socket is moved into `fd`. Otherwise `fd` is left as it was, error_number
// holds the cause and the local descriptor is closed on return.
BindOutcome bind_listener(const sockaddr_un& address, base::FileDescriptor& fd, int& error_number) {
  base::FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) {
    error_number = errno;
    return BindOutcome::Failed;
  }
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    error_number = errno;
    return error_number == EADDRINUSE ? BindOutcome::InUse : BindOutcome::Failed;
  }
  fd = std::move(listener);
  return BindOutcome::Bound;
}

// Both parameters are taken by value, so they live in the coroutine's frame after
// spawn_focus_listener has returned.
runtime::Awaitable<void> focus_listener(base::FileDescriptor fd, std::function<void()> show) {
  auto executor = co_await asio::this_coro::executor;
  asio::local::stream_protocol::acceptor acceptor(executor);
  boost::system::error_code error;
  (void)acceptor.assign(asio::local::stream_protocol(), fd.get(), error);  // fails into `error`
  if (error) {
    base::log().warn("focus listener setup failed: {}", error.message());
    co_return;
  }
  // Released only after assign has succeeded. Earlier, the error path would leak the descriptor;
  // without it, both owners would close the same number.
  fd.release();  // the acceptor owns it now
  for (;;) {
    auto accepting = acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    // as_tuple delivers a failure as a value, so a failed accept reaches the branch below and does
    // not leave the loop as an exception.
    auto [accept_error, peer] = co_await std::move(accepting);
    if (accept_error) {
      base::log().warn("focus accept error: {}", accept_error.message());
      // A lasting error, such as having no free descriptors, would fail again at once. The pause
      // limits the loop to about ten tries a second.
      auto pause = runtime::sleep_for(std::chrono::milliseconds(100));
      co_await std::move(pause);
      continue;
    }
    // The socket directory is private already; the peer check keeps another
    // user's process from raising this window should the socket be reachable.
    const auto uid = peer_uid(peer.native_handle());
    // A uid that cannot be read counts as a refusal. show runs inside this loop, so the next
    // connection is not accepted until it returns.
    if (uid && *uid == ::geteuid()) {
      show();
    } else {
      base::log().warn("focus request from another user refused");
    }
    boost::system::error_code ignored;
    (void)peer.close(ignored);
  }
}

}  // namespace

std::expected<fs::path, base::Error> focus_socket_dir(const base::EnvLookup& env) {
  if (auto runtime_dir = base::text_variable(env, "XDG_RUNTIME_DIR");
      runtime_dir && runtime_dir->starts_with('/') && is_own_directory(*runtime_dir)) {
    return fs::path(*runtime_dir);
  }
  auto tmp = base::text_variable(env, "TMPDIR");
  const fs::path parent = tmp && tmp->starts_with('/') ? fs::path(*tmp) : fs::path("/tmp");
  fs::path dir = parent / fmt::format("tavolen-{}", ::geteuid());
  // EEXIST is no failure, as an earlier launch may have made the directory. Another user may have
  // made it too, so ownership and mode are checked below in either case.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(base::Error::with_text(
        base::Error::Kind::Io, fmt::format("{}: {}", dir.native(), errno_text(errno))));
  }
  if (!is_private_directory(dir)) {
    return std::unexpected(base::Error::with_text(
        base::Error::Kind::Denied, dir.native() + " is not a private directory of this user"));
  }
  return dir;
}

std::uint64_t data_dir_hash(const fs::path& data_dir) {
  // realpath resolves links and dots but needs an existing path. Otherwise the text is hashed as
  // given, with just empty and "." components dropped, so ".." stays significant.
  char resolved[PATH_MAX];
  const std::string& given = data_dir.native();
  const bool canonical =
      given.find('\0') == std::string::npos && ::realpath(given.c_str(), resolved) != nullptr;
  const std::string_view path = canonical ? std::string_view(resolved) : std::string_view(given);
  base::SipHasher13 hasher;
  std::uint64_t lengths = 0;
  std::size_t start = 0;
  // `<=` together with `end + 1` lets the last component through and then ends the loop: for "/a",
  // start goes 0, 1, 3 while the size is 2.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    hasher.update(component);
    // Mixing the lengths tells "ab/c" from "a/bc".
    lengths = lengths * 0x100000001B3ULL ^ component.size();
  }
  // Fed lowest byte first by shifting, so the hash does not depend on the byte order of the
  // machine.
  for (int shift = 0; shift < 64; shift += 8) {
    hasher.update_byte(static_cast<std::uint8_t>(lengths >> shift));
  }
  return hasher.finish();
}

fs::path focus_socket_path(const fs::path& dir, const fs::path& data_dir) {
  return dir / fmt::format("tavolen-{:x}", data_dir_hash(data_dir));
}

FocusClaim claim_focus_socket(const fs::path& socket_path) {
  int error_number = 0;
  const auto address = socket_address(socket_path, error_number);
  if (!address) {
    base::log().warn("focus socket connect failed; not unlinking a possibly-live owner: {}",
                     errno_text(error_number));
    return FocusUnguarded{};
  }
  // A new round starts only when another launch wins the bind. The following connect then normally
  // reaches that winner and ends in FocusForwarded.
  for (int attempt = 0; attempt < kFocusClaimAttempts; ++attempt) {
    base::FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client) {
      base::log().warn("focus socket connect failed; not unlinking a possibly-live owner: {}",
                       errno_text(errno));
      return FocusUnguarded{};
    }
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) ==
        0) {
      const auto owner = peer_uid(client.get());
      if (!owner || *owner != ::geteuid()) {
        base::log().warn("focus socket is held by another user; booting unguarded");
        return FocusUnguarded{};
      }
      send_focus_request(client.get());
      return FocusForwarded{};
    }
    // Saved before the descriptor is closed, because closing may overwrite errno.
    const int connect_error = errno;
    client = {};
    // ENOENT means there is no file, ECONNREFUSED that nobody listens on it. Other errors, such as
    // EACCES, do not prove that the owner is gone, so the file is left alone.
    if (connect_error != ENOENT && connect_error != ECONNREFUSED) {
      base::log().warn("focus socket connect failed; not unlinking a possibly-live owner: {}",
                       errno_text(connect_error));
      return FocusUnguarded{};
    }
    // Nobody accepts: the file (if any) is left by an ended owner.
    ::unlink(socket_path.c_str());
    base::FileDescriptor listener;
    switch (bind_listener(*address, listener, error_number)) {
      case BindOutcome::InUse:
        // Continues the for loop, not the switch; the `break` under Bound leaves just the switch.
        continue;  // another launch bound it since our connect: talk to it
      case BindOutcome::Failed:
        base::log().warn("focus socket bind failed: {}", errno_text(error_number));
        return FocusUnguarded{};
      case BindOutcome::Bound:
        break;
    }
    // The current flags are read first so that O_NONBLOCK is added to them and replaces none.
    const int flags = ::fcntl(listener.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      base::log().warn("focus socket set_nonblocking failed: {}", errno_text(errno));
      return FocusUnguarded{};
    }
    return FocusOwned{std::move(listener)};
  }
  base::log().warn("focus socket claim did not converge; booting unguarded");
  return FocusUnguarded{};
}

FocusClaim claim_focus_for(const fs::path& data_dir, const base::EnvLookup& env) {
  auto dir = focus_socket_dir(env);
  if (!dir) {
    base::log().warn("no directory for the focus socket ({}); booting unguarded",
                     dir.error().to_string());
    return FocusUnguarded{};
  }
  return claim_focus_socket(focus_socket_path(*dir, data_dir));
}

void spawn_focus_listener(const runtime::Executor& executor, base::FileDescriptor fd,
                          std::function<void()> show) {
  runtime::spawn(executor, focus_listener(std::move(fd), std::move(show))).detach();
}

}  // namespace tavolen::app
