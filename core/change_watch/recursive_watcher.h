#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/error.h"
#include "base/file.h"
#include "core/change_watch/watch_result.h"

namespace tavolen::core::change_watch {

// Called on the watcher's own thread for every result; it must not wait.
using WatchHandler = std::function<void(WatchResult)>;

// Watches a directory and everything below it with inotify: one watch per
// directory (symbolic links are not followed), added at the start and for
// every directory created or moved in, whose entries are then read once so
// that files made before its watch are reported too. Events are handed to
// the handler as they arrive, on a thread of the watcher's own, which the
// destructor stops and joins.
class RecursiveWatcher {
 public:
  // Starts watching `root`. Only a root that cannot be watched fails the
  // start (kind internal, with the system's text); a directory below it that
  // cannot be watched (the watch limit reached, say) is passed over.
  static std::expected<std::unique_ptr<RecursiveWatcher>, base::Error> start(
      const std::filesystem::path& root, WatchHandler handler);

  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

 private:
  RecursiveWatcher(base::FileDescriptor inotify, base::FileDescriptor wake, std::string root,
                   WatchHandler handler);

  void run();
  void drain_events();
  // Watches `directory` and the directories below it; with `report_entries`
  // every entry found is reported (they may predate the watch).
  void watch_tree(const std::string& directory, bool report_entries);
  bool add_watch(const std::string& directory);
  void report(std::string path);

  base::FileDescriptor inotify_;
  base::FileDescriptor wake_;  // an eventfd the destructor writes to stop the thread
  std::string root_;
  WatchHandler handler_;
  std::unordered_map<int, std::string> directories_;  // watch descriptor -> path (thread only)
  std::thread thread_;
};

}  // namespace tavolen::core::change_watch
