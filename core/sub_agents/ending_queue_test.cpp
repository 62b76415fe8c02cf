#include "core/sub_agents/ending_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavolen::core::sub_agents {
namespace {

EndingQueue::Queued queued(std::string id) {
  return {{protocol::AgentId(std::move(id)), SubAgentOutcome{}}, {}};
}

std::vector<std::string> ids_of(const std::vector<EndingQueue::Queued>& batch) {
  std::vector<std::string> ids;
  ids.reserve(batch.size());
  for (const auto& entry : batch) ids.push_back(entry.ending.agent_id.str());
  return ids;
}

// The first ending starts a settler; those that come while it settles join
// its next batch, in order; once it finds the queue empty the next ending
// starts another.
TEST(EndingQueue, EndingsThatMeetJoinOneBatchAndAnEmptyQueueEndsTheSettler) {
  EndingQueue queue;
  EXPECT_TRUE(queue.push(queued("agent:a")));
  EXPECT_EQ(ids_of(queue.take_batch()), std::vector<std::string>{"agent:a"});
  EXPECT_FALSE(queue.push(queued("agent:b")));
  EXPECT_FALSE(queue.push(queued("agent:c")));
  EXPECT_EQ(ids_of(queue.take_batch()), (std::vector<std::string>{"agent:b", "agent:c"}));
  EXPECT_TRUE(queue.take_batch().empty());
  EXPECT_TRUE(queue.push(queued("agent:d")));
  EXPECT_EQ(ids_of(queue.take_batch()), std::vector<std::string>{"agent:d"});
}

// Endings pushed from many threads while settlers come and go: each is taken
// exactly once, and whoever was told to start a settler had none running.
TEST(EndingQueue, NoEndingIsLeftWithoutASettlerOrTakenTwice) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  EndingQueue queue;
  std::atomic<int> settlers = 0;
  std::atomic<int> overlapping = 0;
  std::mutex taken_mutex;
  std::vector<std::string> taken;
  // A settler counts as running while it holds a batch: once take_batch has
  // found the queue empty it has given the queue up, though its thread has
  // yet to return, and the next push may rightly start another.
  const auto settle = [&] {
    for (auto batch = queue.take_batch(); !batch.empty(); batch = queue.take_batch()) {
      if (settlers.fetch_add(1) != 0) overlapping.fetch_add(1);
      {
        std::lock_guard lock(taken_mutex);
        for (auto& id : ids_of(batch)) taken.push_back(std::move(id));
      }
      settlers.fetch_sub(1);
    }
  };
  std::vector<std::thread> pushers;
  pushers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (queue.push(queued("agent:" + std::to_string(t) + "-" + std::to_string(i)))) settle();
      }
    });
  }
  for (auto& pusher : pushers) pusher.join();
  EXPECT_EQ(overlapping.load(), 0);
  std::ranges::sort(taken);
  EXPECT_EQ(std::ranges::adjacent_find(taken), taken.end()) << "an ending taken twice";
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kEach));
}

// A token handed out before a commit fires with it; one taken after waits for
// the next commit, so a look taken after a commit is not woken by it.
TEST(EndingQueue, ACommitFiresOnlyTheTokensTakenBeforeIt) {
  EndingQueue queue;
  const auto before = queue.next_commit();
  const auto also_before = queue.next_commit();
  EXPECT_FALSE(before.is_cancelled());
  queue.committed();
  EXPECT_TRUE(before.is_cancelled());
  EXPECT_TRUE(also_before.is_cancelled());
  const auto after = queue.next_commit();
  EXPECT_FALSE(after.is_cancelled());
  queue.committed();
  EXPECT_TRUE(after.is_cancelled());
}

}  // namespace
}  // namespace tavolen::core::sub_agents
