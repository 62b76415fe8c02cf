#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/error.h"
#include "core/change_watch/watch_result.h"

namespace tavolen::core::change_watch {

// Called on the watcher's own thread for every result; it must not wait.
using WatchHandler = std::function<void(WatchResult)>;

// A moment on the clock the kernel stamps file changes with (the coarse
// real-time clock): a file changed after the moment was taken has a change
// time at or after it.
struct ChangeStamp {
  timespec at{};

  static ChangeStamp now();
  // Whether a change stamped `changed` came at or after this moment.
  bool precedes(const timespec& changed) const;
};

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
  // cannot be watched (the watch limit reached, say) is passed over. A
  // watcher started late, given the moment it should have started as
  // `changed_since`, first reports every path (the root included) whose
  // contents or status changed since then, found while its watches are
  // added: a change made before its watch is not lost (a file removed
  // meanwhile shows as its folder's change).
  static std::expected<std::unique_ptr<RecursiveWatcher>, base::Error> start(
      const std::filesystem::path& root, WatchHandler handler,
      std::optional<ChangeStamp> changed_since = std::nullopt);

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
