/*
 * Sets up the two kinds of directory watch. Each makes sure the directory exists, wraps the sender
 * in a handler and starts a RecursiveWatcher with it; from then on the handler runs on the
 * watcher's thread.
 */
#include "core/change_watch/watch_dirs.h"

#include <sys/stat.h>

#include "core/change_watch/path_filters.h"

namespace tavolen::core::change_watch {

namespace {

// The directory, made with its missing parents (0777 before the umask) when
// nothing is there; the absolute form the watcher reports paths under.
std::expected<std::filesystem::path, base::Error> ensure_directory(
    const std::filesystem::path& dir) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(dir, error).lexically_normal();
  if (error) return std::unexpected(base::Error::io(error));
  struct stat status {};
  // stat follows links, so a link to an existing directory counts as present. A plain file passes
  // too and is refused later, when the root's watch is added with IN_ONLYDIR.
  if (::stat(absolute.c_str(), &status) != 0) {
    std::filesystem::create_directories(absolute, error);
    if (error) return std::unexpected(base::Error::io(error));
  }
  return absolute;
}

}  // namespace

std::expected<WatcherHandle, base::Error> watch_dir_changes(
    const std::filesystem::path& dir, runtime::Sender<std::string> sender,
    std::optional<ChangeStamp> changed_since) {
  auto root = ensure_directory(dir);
  if (!root) return std::unexpected(std::move(root).error());
  // Copies of the std::function share this one sender, and the pointer gives the lambda's const
  // call operator a sender it can modify.
  auto shared = std::make_shared<runtime::Sender<std::string>>(std::move(sender));
  return RecursiveWatcher::start(
      *root, [shared](const WatchResult& result) { forward_changed_paths(result, *shared); },
      changed_since);
}

std::expected<WatcherHandle, base::Error> watch_skills_dir(
    const std::filesystem::path& dir, runtime::Sender<std::string> sender,
    std::optional<ChangeStamp> changed_since) {
  auto root = ensure_directory(dir);
  if (!root) return std::unexpected(std::move(root).error());
  // The forwarder gets the same absolute root as the watcher, because skill_of compares reported
  // paths with it as text.
  auto forwarder = std::make_shared<SkillNameForwarder>(*root, std::move(sender));
  return RecursiveWatcher::start(
      *root, [forwarder](const WatchResult& result) { (*forwarder)(result); }, changed_since);
}

}  // namespace tavolen::core::change_watch
