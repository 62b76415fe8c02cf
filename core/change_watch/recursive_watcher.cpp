#include "core/change_watch/recursive_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/file.h"

namespace tavolen::core::change_watch {

namespace {

constexpr std::uint32_t kDirectoryMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
    IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

base::Error system_error(const std::string& what, int error) {
  return base::Error::internal(what + ": " + std::strerror(error));
}

std::string joined(const std::string& directory, std::string_view name) {
  if (name.empty()) return directory;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_at_or_below(std::string_view path, std::string_view directory) {
  return path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

// The entries of a directory, without "." and "..", with whether each is a
// directory (a symbolic link never is).
std::vector<std::pair<std::string, bool>> entries_of(const std::string& directory) {
  std::vector<std::pair<std::string, bool>> entries;
  auto fd = base::FileDescriptor::open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!fd) return entries;
  DIR* listing = ::fdopendir(fd->get());
  if (!listing) return entries;
  fd->release();  // the listing owns it now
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

class RecursiveWatcher::Watch {
 public:
  // `root` is the path reports are made under, `target` the directory it
  // names with its links resolved, where the files are read and watched.
  Watch(base::FileDescriptor inotify, base::FileDescriptor wake, std::string root,
        std::string target, WatchHandler handler)
      : inotify_(std::move(inotify)),
        wake_(std::move(wake)),
        root_(std::move(root)),
        target_(std::move(target)),
        handler_(std::move(handler)) {}

  bool watch_root() { return add_watch(root_); }
  // Watches every directory below `directory`, reporting each entry found
  // (`report_entries`), or each that changed since `changed_since`.
  void watch_tree(const std::string& directory, bool report_entries,
                  const std::optional<ChangeStamp>& changed_since = std::nullopt);
  // Reports the path when it changed since `stamp` (its link, not a target).
  void report_if_changed(const std::string& path, const ChangeStamp& stamp);
  void run();

  // From any thread: nothing more is handed on, and the thread ends.
  void stop() {
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  }

 private:
  void drain_events();
  // The directory's watch is registered under its reported path.
  bool add_watch(const std::string& directory);
  // Drops the watches of `directory` and of every directory below it.
  void forget_tree(const std::string& directory);
  void report(std::string path);
  // Where a reported path lies on disk: under the root's resolved target.
  std::string on_disk(const std::string& path) const { return target_ + path.substr(root_.size()); }

  base::FileDescriptor inotify_;
  base::FileDescriptor wake_;  // an eventfd stop() writes to end the thread
  const std::string root_;
  const std::string target_;
  WatchHandler handler_;
  std::atomic<bool> stopped_{false};
  std::unordered_map<int, std::string> directories_;  // watch descriptor -> reported path
};

ChangeStamp ChangeStamp::now() {
  ChangeStamp stamp;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &stamp.at);
  return stamp;
}

bool ChangeStamp::precedes(const timespec& changed) const {
  return changed.tv_sec > at.tv_sec ||
         (changed.tv_sec == at.tv_sec && changed.tv_nsec >= at.tv_nsec);
}

std::expected<std::unique_ptr<RecursiveWatcher>, base::Error> RecursiveWatcher::start(
    const std::filesystem::path& root, WatchHandler handler,
    std::optional<ChangeStamp> changed_since) {
  base::FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return std::unexpected(system_error("inotify_init1", errno));
  base::FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return std::unexpected(system_error("eventfd", errno));
  std::error_code error;
  std::string root_text = std::filesystem::absolute(root, error).lexically_normal().string();
  if (error) return std::unexpected(base::Error::internal(error.message()));
  while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();
  // Resolved once: a root that is a link is watched at its target for the
  // watcher's whole life, even when the link is later pointed elsewhere.
  const std::string target = std::filesystem::canonical(root_text, error).string();
  if (error) {
    return std::unexpected(
        base::Error::internal("cannot watch " + root_text + ": " + error.message()));
  }
  auto watch = std::make_shared<Watch>(std::move(inotify), std::move(wake), root_text, target,
                                       std::move(handler));
  if (!watch->watch_root())
    return std::unexpected(system_error("cannot watch " + root_text, errno));
  if (changed_since) watch->report_if_changed(root_text, *changed_since);
  watch->watch_tree(root_text, false, changed_since);
  std::unique_ptr<RecursiveWatcher> watcher(new RecursiveWatcher(watch));
  // The thread holds the watch too, so that a handler that drops the last
  // handle does not pull the watch from under its own thread.
  watcher->thread_ = std::thread([watch] { watch->run(); });
  return watcher;
}

RecursiveWatcher::RecursiveWatcher(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}

RecursiveWatcher::~RecursiveWatcher() {
  watch_->stop();
  if (!thread_.joinable()) return;
  // A thread cannot wait for itself: when the handler dropped the last
  // handle, the thread ends by itself once the handler returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool RecursiveWatcher::Watch::add_watch(const std::string& directory) {
  const int wd = ::inotify_add_watch(inotify_.get(), on_disk(directory).c_str(), kDirectoryMask);
  if (wd < 0) return false;
  directories_[wd] = directory;
  return true;
}

void RecursiveWatcher::Watch::forget_tree(const std::string& directory) {
  for (auto entry = directories_.begin(); entry != directories_.end();) {
    if (!is_at_or_below(entry->second, directory)) {
      ++entry;
      continue;
    }
    ::inotify_rm_watch(inotify_.get(), entry->first);
    entry = directories_.erase(entry);
  }
}

void RecursiveWatcher::Watch::watch_tree(const std::string& directory, bool report_entries,
                                         const std::optional<ChangeStamp>& changed_since) {
  // Depth first with a stack of its own: a deep tree does not deepen the
  // call stack.
  std::vector<std::string> pending{directory};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, is_directory] : entries_of(on_disk(current))) {
      std::string path = joined(current, name);
      if (report_entries) {
        report(path);
      } else if (changed_since) {
        report_if_changed(path, *changed_since);
      }
      if (is_directory && add_watch(path)) pending.push_back(std::move(path));
    }
  }
}

void RecursiveWatcher::Watch::report_if_changed(const std::string& path, const ChangeStamp& stamp) {
  struct stat status {};
  if (::lstat(on_disk(path).c_str(), &status) != 0) return;
  // The status change time moves with every change of the contents too; a
  // file whose modification time was set back still shows by it.
  if (stamp.precedes(status.st_ctim) || stamp.precedes(status.st_mtim)) report(path);
}

void RecursiveWatcher::Watch::report(std::string path) {
  if (stopped_) return;
  WatchEvent event;
  event.paths.push_back(std::move(path));
  handler_(std::move(event));
}

void RecursiveWatcher::Watch::run() {
  std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
  while (!stopped_) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) drain_events();
  }
}

void RecursiveWatcher::Watch::drain_events() {
  alignas(inotify_event) std::array<char, std::size_t{64} * 1024> buffer;
  while (!stopped_) {
    const ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (length <= 0) return;  // EAGAIN: drained
    for (ssize_t offset = 0; offset < length && !stopped_;) {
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
      const bool is_directory = event->mask & IN_ISDIR;
      report(path);
      // A watch follows its directory wherever it goes: one moved out of the
      // tree would go on reporting under its old path, and one moved within
      // it is watched again under its new one.
      if (is_directory && (event->mask & IN_MOVED_FROM)) forget_tree(path);
      const bool new_directory = is_directory && (event->mask & (IN_CREATE | IN_MOVED_TO));
      if (new_directory && add_watch(path)) watch_tree(path, true);
    }
  }
}

}  // namespace tavolen::core::change_watch
