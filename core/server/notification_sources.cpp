/*
 * Calls each source in turn with the connection's sender and spawns the awaitable it returns, so
 * every source has run before the tasks are handed back.
 */
#include "core/server/notification_sources.h"

namespace tavolen::core::server {

std::vector<runtime::Task<void>> NotificationSources::start(
    const runtime::Executor& executor, const transport::ConnectionSender& out) const {
  std::vector<runtime::Task<void>> forwarders;
  forwarders.reserve(sources_.size());
  for (const auto& source : sources_) {
    forwarders.push_back(runtime::spawn(executor, source(out)));
  }
  return forwarders;
}

}  // namespace tavolen::core::server
