#include "app/shell/core_client_slot.h"

#include <utility>

namespace tavolen::app {

void CoreClientSlot::expect() {
  std::lock_guard lock(mutex_);
  if (!client_) expected_ = true;
}

void CoreClientSlot::fill(client::CoreClient client) {
  {
    std::lock_guard lock(mutex_);
    if (client_) return;
    client_.emplace(std::move(client));
  }
  settle(get());
}

void CoreClientSlot::abandon() { settle(std::nullopt); }

// The waiters run outside the lock (a use may dispatch more commands); a
// use that comes meanwhile still queues, so none overtakes one that waited.
void CoreClientSlot::settle(const std::optional<client::CoreClient>& client) {
  for (;;) {
    std::vector<Use> batch;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        expected_ = false;
        return;
      }
      batch.swap(waiting_);
    }
    for (auto& use : batch) use(client);
  }
}

std::optional<client::CoreClient> CoreClientSlot::get() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void CoreClientSlot::with_client(Use use) {
  std::optional<client::CoreClient> client;
  {
    std::lock_guard lock(mutex_);
    if (expected_) {
      waiting_.push_back(std::move(use));
      return;
    }
    client = client_;
  }
  use(std::move(client));
}

}  // namespace tavolen::app
