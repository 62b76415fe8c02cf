#include "core/sub_agents/ending_queue.h"

#include <iterator>
#include <utility>

namespace tavolen::core::sub_agents {

bool EndingQueue::push_to(Step& step, std::vector<Queued>& endings) {
  std::lock_guard lock(mutex_);
  step.queued.insert(step.queued.end(), std::make_move_iterator(endings.begin()),
                     std::make_move_iterator(endings.end()));
  return !std::exchange(step.running, true);
}

std::vector<EndingQueue::Queued> EndingQueue::take_from(Step& step) {
  std::lock_guard lock(mutex_);
  // Given up under the same lock a push looks at, so no ending is left
  // queued without a task to take it.
  if (step.queued.empty()) step.running = false;
  return std::exchange(step.queued, {});
}

bool EndingQueue::push(Queued queued) {
  std::vector<Queued> one;
  one.push_back(std::move(queued));
  return push_to(writing_, one);
}

std::vector<EndingQueue::Queued> EndingQueue::take_batch() { return take_from(writing_); }

bool EndingQueue::push_written(std::vector<Queued> batch) { return push_to(committing_, batch); }

std::vector<EndingQueue::Queued> EndingQueue::take_written() { return take_from(committing_); }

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

void EndingQueue::passed(SettlePoint point, const std::vector<protocol::AgentId>& batch) const {
  if (probe_) probe_(point, batch);
}

}  // namespace tavolen::core::sub_agents
