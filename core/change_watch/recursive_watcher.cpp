#include "core/change_watch/recursive_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavolen::core::change_watch {

namespace {

constexpr std::uint32_t kDirectoryMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

base::Error system_error(const char* what, int error) {
  return base::Error::internal(std::string(what) + ": " + std::strerror(error));
}

std::string joined(const std::string& directory, std::string_view name) {
  if (name.empty()) return directory;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entries of a directory, without "." and "..", with whether each is a
// directory (a symbolic link never is).
std::vector<std::pair<std::string, bool>> entries_of(const std::string& directory) {
  std::vector<std::pair<std::string, bool>> entries;
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return entries;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      is_directory =
          ::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(status.st_mode);
    }
    entries.emplace_back(std::string(name), is_directory);
  }
  ::closedir(listing);
  return entries;
}

}  // namespace

std::expected<std::unique_ptr<RecursiveWatcher>, base::Error> RecursiveWatcher::start(
    const std::filesystem::path& root, WatchHandler handler) {
  base::FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return std::unexpected(system_error("inotify_init1", errno));
  base::FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return std::unexpected(system_error("eventfd", errno));
  std::error_code error;
  std::string root_text = std::filesystem::absolute(root, error).lexically_normal().string();
  if (error) return std::unexpected(base::Error::internal(error.message()));
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
  std::unique_ptr<RecursiveWatcher> watcher(
      new RecursiveWatcher(std::move(inotify), std::move(wake), root_text, std::move(handler)));
  if (!watcher->add_watch(root_text)) {
    return std::unexpected(system_error(("cannot watch " + root_text).c_str(), errno));
  }
  watcher->watch_tree(root_text, false);
  watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
  return watcher;
}

RecursiveWatcher::RecursiveWatcher(base::FileDescriptor inotify, base::FileDescriptor wake,
                                   std::string root, WatchHandler handler)
    : inotify_(std::move(inotify)),
      wake_(std::move(wake)),
      root_(std::move(root)),
      handler_(std::move(handler)) {}

RecursiveWatcher::~RecursiveWatcher() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

bool RecursiveWatcher::add_watch(const std::string& directory) {
  const int wd = ::inotify_add_watch(inotify_.get(), directory.c_str(), kDirectoryMask);
  if (wd < 0) return false;
  directories_[wd] = directory;
  return true;
}

void RecursiveWatcher::watch_tree(const std::string& directory, bool report_entries) {
  // Depth first with a stack of its own: a deep tree does not deepen the
  // call stack.
  std::vector<std::string> pending{directory};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, is_directory] : entries_of(current)) {
      std::string path = joined(current, name);
      if (report_entries) report(path);
      if (is_directory && add_watch(path)) pending.push_back(std::move(path));
    }
  }
}

void RecursiveWatcher::report(std::string path) {
  WatchEvent event;
  event.paths.push_back(std::move(path));
  handler_(std::move(event));
}

void RecursiveWatcher::run() {
  std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) drain_events();
  }
}

void RecursiveWatcher::drain_events() {
  alignas(inotify_event) std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (length <= 0) return;  // EAGAIN: drained
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        handler_(WatchError{"the event queue overflowed"});
        // Directories made while events were lost have no watch yet; a
        // directory watched already keeps its watch.
        watch_tree(root_, false);
        continue;
      }
      const auto directory = directories_.find(event->wd);
      if (directory == directories_.end()) continue;
      if (event->mask & IN_IGNORED) {
        directories_.erase(directory);
        continue;
      }
      const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
      std::string path = joined(directory->second, name);
      const bool new_directory =
          (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
      report(path);
      if (new_directory && add_watch(path)) watch_tree(path, true);
    }
  }
}

}  // namespace tavolen::core::change_watch
