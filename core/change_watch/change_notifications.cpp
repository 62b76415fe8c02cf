/*
 * Registers two sources for a vault, each of which turns a connection's sender into a running
 * forwarder.
 */
#include "core/change_watch/change_notifications.h"

#include "core/vault/vault.h"

namespace tavolen::core::change_watch {

void add_change_notifications(server::NotificationSources& sources,
                              const ChangeNotificationDeps& deps) {
  if (!deps.vault_root) return;
  // Captured by value, since a connection may begin long after `deps` is gone. The captures are
  // copied into each forwarder, so one source can serve many connections.
  sources.add([skills = vault::skills_dir_of(*deps.vault_root), start_after = deps.start_after,
               counted_from = deps.counted_from](transport::ConnectionSender out) {
    return forward_skill_changes(skills, std::move(out), start_after, counted_from);
  });
  sources.add([root = *deps.vault_root, slug_of = deps.profile_slug, start_after = deps.start_after,
               counted_from = deps.counted_from](transport::ConnectionSender out) {
    return forward_vault_changes(root, std::move(out), slug_of, start_after, counted_from);
  });
}

}  // namespace tavolen::core::change_watch
