#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/change_watch/change_forwarders.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::change_watch {

struct ChangeNotificationDeps {
  std::optional<std::filesystem::path> vault_root;
  ProfileSlugOf profile_slug;  // none without spaces
  // The watchers start once it has run (the boot's upkeep, which changes
  // files of the vault); none starts them at once.
  std::shared_ptr<runtime::DeferredWork> start_after;
  // When given, late watchers report what changed since this moment rather
  // than since their connection's forwarders started (a host that answered
  // its client before the core was built).
  std::optional<ChangeStamp> counted_from;
};

// Adds, for a vault, "skills/changed" from a watcher of its skills folder,
// then "fs/changed" (and "spaces/changed" for a space's profile) from a
// watcher of the whole vault; each connection starts watchers of its own
// (late ones report first what changed since the connection began).
void add_change_notifications(server::NotificationSources& sources,
                              const ChangeNotificationDeps& deps);

}  // namespace tavolen::core::change_watch
