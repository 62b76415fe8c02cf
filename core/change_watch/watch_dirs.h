#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/change_watch/recursive_watcher.h"
#include "runtime/mpsc.h"

namespace tavolen::core::change_watch {

// Watching lasts as long as the handle.
using WatcherHandle = std::unique_ptr<RecursiveWatcher>;

// Reports every changed path below `dir` (see forward_changed_paths),
// creating `dir` when it is missing. Errors: kind I/O when it cannot be
// created, kind internal when it cannot be watched; the sender is then
// released, so the receiver sees the channel end.
// A watcher started late reports first what changed since `changed_since`
// (see RecursiveWatcher::start).
std::expected<WatcherHandle, base::Error> watch_dir_changes(
    const std::filesystem::path& dir, runtime::Sender<std::string> sender,
    std::optional<ChangeStamp> changed_since = std::nullopt);

// Reports the skill (the folder directly inside `dir`) of every change below
// the skills folder `dir`, creating it when it is missing; errors as above.
std::expected<WatcherHandle, base::Error> watch_skills_dir(
    const std::filesystem::path& dir, runtime::Sender<std::string> sender,
    std::optional<ChangeStamp> changed_since = std::nullopt);

}  // namespace tavolen::core::change_watch
