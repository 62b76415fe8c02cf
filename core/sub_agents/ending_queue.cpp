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

runtime::CancellationToken EndingQueue::next_commit() {
  std::lock_guard lock(mutex_);
  return commit_signal_;
}

void EndingQueue::committed() {
  runtime::CancellationToken fired;
  {
    std::lock_guard lock(mutex_);
    fired = std::exchange(commit_signal_, runtime::CancellationToken());
  }
  fired.cancel();  // outside the lock: waking takes the token's own
}

}  // namespace tavolen::core::sub_agents
