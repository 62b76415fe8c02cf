#include "core/link/notification_pump.h"

namespace tavolen::core::link {

runtime::Awaitable<void> drain_notifications(client::NotificationStream stream,
                                             client::CoreClient /*client*/) {
  for (;;) {
    auto next = stream.next_notification();
    // Awaited into a local (the co_await rule of runtime/executor.h).
    const auto notification = co_await std::move(next);
    if (!notification) break;
  }
}

}  // namespace tavolen::core::link
