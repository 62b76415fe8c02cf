#include "core/link/notification_pump.h"

namespace tavolen::core::link {

runtime::Awaitable<void> drain_notifications(client::NotificationStream stream,
                                             client::CoreClient /*client*/) {
  for (;;) {
    auto next = stream.next_notification();
    // Awaited into a local, never inside the condition: g++ 12 miscompiles
    // a co_await in an if condition.
    const auto notification = co_await std::move(next);
    if (!notification) break;
  }
}

}  // namespace tavolen::core::link
