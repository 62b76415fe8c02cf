#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/error.h"
#include "core/change_watch/watch_result.h"

namespace tavolen::core::change_watch {

// Called on the watcher's own thread for every result; it must not wait.
using WatchHandler = std::function<void(WatchResult)>;

// Watches a directory and everything below it with inotify: one watch per
// directory, added at the start and for every directory created or moved in,
// whose entries are then read once so that files made before its watch are
// reported too; a directory moved out of the tree loses its watch. The root
// is resolved once when it is a symbolic link (a vault or skills folder kept
// elsewhere) and its target watched; links below it are not followed. Paths
// are reported under the root as given. Events are handed to the handler as
// they arrive, on a thread of the watcher's own.
class RecursiveWatcher {
 public:
  // Starts watching `root`. Only a root that cannot be watched fails the
  // start (kind internal, with the system's text); a directory below it that
  // cannot be watched (the watch limit reached, say) is passed over.
  static std::expected<std::unique_ptr<RecursiveWatcher>, base::Error> start(
      const std::filesystem::path& root, WatchHandler handler);

  // Stops the thread: no result is handed on after this. Dropped from
  // another thread it waits for the thread to end; dropped by the handler on
  // the watcher's own thread it lets the thread end by itself once the
  // handler returns.
  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

 private:
  class Watch;  // what the thread works on; it outlives this handle while the thread runs

  explicit RecursiveWatcher(std::shared_ptr<Watch> watch);

  std::shared_ptr<Watch> watch_;
  std::thread thread_;
};

}  // namespace tavolen::core::change_watch
