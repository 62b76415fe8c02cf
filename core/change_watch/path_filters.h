#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/change_watch/watch_result.h"
#include "runtime/mpsc.h"

namespace tavolen::core::change_watch {

// Whether a changed path belongs to the core's own storage or to tools'
// bookkeeping: the database and its side files, transcripts, layout
// snapshots, Git internals and Finder metadata. Case-sensitive tests on the
// whole path text.
bool is_excluded_change(std::string_view path_text);

// The vault watcher's handler: every path of an event that is not excluded,
// as text (invalid UTF-8 replaced), offered to the channel without waiting;
// a full or closed channel loses it. Errors are dropped.
void forward_changed_paths(const WatchResult& result, runtime::Sender<std::string>& sender);

// The skills watcher's handler: for each path below the skills folder, the
// name of the entry directly inside the folder (the skill's folder), as text.
class SkillNameForwarder {
 public:
  SkillNameForwarder(const std::filesystem::path& skills_dir, runtime::Sender<std::string> sender);
  void operator()(const WatchResult& result);

  // The skill a changed path belongs to, or none (the folder itself, a path
  // outside it, or a folder path without a final name).
  std::optional<std::string> skill_of(std::string_view path) const;

 private:
  std::optional<std::string> skills_dir_;  // normal form; none without a final name
  runtime::Sender<std::string> sender_;
};

}  // namespace tavolen::core::change_watch
