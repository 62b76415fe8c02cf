#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tavolen::core::change_watch {

// A failure the running watcher reports (a lost event queue, say); watching
// goes on.
struct WatchError {
  std::string message;
};

// One change: the paths it touched, as the file system names them (bytes,
// absolute, under the watched directory), in order.
struct WatchEvent {
  std::vector<std::string> paths;
};

using WatchResult = std::variant<WatchError, WatchEvent>;

}  // namespace tavolen::core::change_watch
