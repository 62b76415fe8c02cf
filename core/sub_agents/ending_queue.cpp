#include "core/sub_agents/ending_queue.h"

#include <utility>

namespace tavolen::core::sub_agents {

bool EndingQueue::push(Queued queued) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(queued));
  return !std::exchange(settling_, true);
}

std::vector<EndingQueue::Queued> EndingQueue::take_batch() {
  std::lock_guard lock(mutex_);
  // Given up under the same lock a push looks at, so no ending is left
  // queued without a task to settle it.
  if (queued_.empty()) settling_ = false;
  return std::exchange(queued_, {});
}

}  // namespace tavolen::core::sub_agents
