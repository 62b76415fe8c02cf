#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/change_watch/recursive_watcher.h"
#include "runtime/deferred_work.h"
#include "runtime/executor.h"
#include "transport/connection.h"

namespace tavolen::core::change_watch {

// Room of the queues between a watcher's thread and its forwarder: a burst
// beyond it is lost rather than held.
inline constexpr std::size_t kSkillReportRoom = 64;
inline constexpr std::size_t kPathReportRoom = 128;

// The space whose profile file a path is, or none.
using ProfileSlugOf = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// One connection's "skills/changed" {"slug"} for every skill changed below
// `skills_dir` (a watcher of its own). Ends when the watcher cannot start
// (logging why, since the connection then hears nothing of it), and when a notification can no
// longer be sent, dropping the watcher with it. With `start_after` not yet
// run, the watcher starts once it has, and first reports what changed since
// the forwarder began (or since `counted_from`, when given).
runtime::Awaitable<void> forward_skill_changes(
    std::filesystem::path skills_dir, transport::ConnectionSender out,
    std::shared_ptr<runtime::DeferredWork> start_after = nullptr,
    std::optional<ChangeStamp> counted_from = std::nullopt);

// One connection's "fs/changed" {"path"} for every changed path below the
// vault root, each followed by "spaces/changed" {"slug"} when `profile_slug`
// (when given) names the space whose profile the path is. Ends, and starts
// late, as above.
runtime::Awaitable<void> forward_vault_changes(
    std::filesystem::path vault_root, transport::ConnectionSender out, ProfileSlugOf profile_slug,
    std::shared_ptr<runtime::DeferredWork> start_after = nullptr,
    std::optional<ChangeStamp> counted_from = std::nullopt);

}  // namespace tavolen::core::change_watch
