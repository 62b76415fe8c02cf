#include "core/sub_agents/ending_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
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

std::vector<EndingQueue::Queued> batch_of(std::vector<std::string> ids) {
  std::vector<EndingQueue::Queued> batch;
  batch.reserve(ids.size());
  for (auto& id : ids) batch.push_back(queued(std::move(id)));
  return batch;
}

// One step of the queue as a test drives it: queuing a batch, and taking
// what waits for the step.
struct StepCase {
  const char* name;
  bool (*push)(EndingQueue&, std::vector<std::string>);
  std::vector<EndingQueue::Queued> (*take)(EndingQueue&);
};

const StepCase kSteps[] = {
    {"writing",
     [](EndingQueue& queue, std::vector<std::string> ids) {
       bool start = false;
       for (auto& id : ids) start = queue.push(queued(std::move(id))) || start;
       return start;
     },
     [](EndingQueue& queue) { return queue.take_batch(); }},
    {"committing",
     [](EndingQueue& queue, std::vector<std::string> ids) {
       return queue.push_written(batch_of(std::move(ids)));
     },
     [](EndingQueue& queue) { return queue.take_written(); }},
};

// In each step the first endings start a task; those that come while it
// holds a batch join its next batch, in order; once it finds the step empty
// the next endings start another.
TEST(EndingQueue, EndingsThatMeetJoinOneBatchAndAnEmptyStepEndsItsTask) {
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    EndingQueue queue;
    EXPECT_TRUE(step.push(queue, {"agent:a"}));
    EXPECT_EQ(ids_of(step.take(queue)), std::vector<std::string>{"agent:a"});
    EXPECT_FALSE(step.push(queue, {"agent:b"}));
    EXPECT_FALSE(step.push(queue, {"agent:c", "agent:d"}));
    EXPECT_EQ(ids_of(step.take(queue)),
              (std::vector<std::string>{"agent:b", "agent:c", "agent:d"}));
    EXPECT_TRUE(step.take(queue).empty());
    EXPECT_TRUE(step.push(queue, {"agent:e"}));
    EXPECT_EQ(ids_of(step.take(queue)), std::vector<std::string>{"agent:e"});
  }
}

// The steps are taken apart: endings written while a batch is committed wait
// for the committing task already running, and endings that end meanwhile
// start no second writer while one holds a batch.
TEST(EndingQueue, WritingAndCommittingAreOwnedByTasksOfTheirOwn) {
  EndingQueue queue;
  EXPECT_TRUE(queue.push(queued("agent:a")));
  auto first = queue.take_batch();
  EXPECT_TRUE(queue.push_written(std::move(first)));
  EXPECT_EQ(ids_of(queue.take_written()), std::vector<std::string>{"agent:a"});
  // The writer still runs: b joins its next batch, which is written while
  // a's batch is being committed.
  EXPECT_FALSE(queue.push(queued("agent:b")));
  EXPECT_EQ(ids_of(queue.take_batch()), std::vector<std::string>{"agent:b"});
  EXPECT_FALSE(queue.push(queued("agent:c")));
  EXPECT_FALSE(queue.push_written(batch_of({"agent:b"})));
  EXPECT_EQ(ids_of(queue.take_batch()), std::vector<std::string>{"agent:c"});
  EXPECT_FALSE(queue.push_written(batch_of({"agent:c"})));
  EXPECT_TRUE(queue.take_batch().empty());
  EXPECT_EQ(ids_of(queue.take_written()), (std::vector<std::string>{"agent:b", "agent:c"}));
  EXPECT_TRUE(queue.take_written().empty());
  EXPECT_TRUE(queue.push(queued("agent:d")));
}

// Endings pushed from many threads while writers and committers come and go:
// each is committed exactly once, in each step whoever was told to start a
// task had none running, and no ending is committed before it was written.
TEST(EndingQueue, NoEndingIsLeftWithoutATaskOrTakenTwice) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  EndingQueue queue;
  std::atomic<int> writers = 0;
  std::atomic<int> committers = 0;
  std::atomic<int> overlapping = 0;
  std::mutex taken_mutex;
  std::set<std::string> written;
  std::vector<std::string> committed;
  std::vector<std::string> committed_unwritten;
  // A task counts as running while it holds a batch: once its take has found
  // the step empty it has given the step up, though its thread has yet to
  // return, and the next push may rightly start another.
  const auto commit = [&] {
    for (auto batch = queue.take_written(); !batch.empty(); batch = queue.take_written()) {
      if (committers.fetch_add(1) != 0) overlapping.fetch_add(1);
      {
        std::lock_guard lock(taken_mutex);
        for (auto& id : ids_of(batch)) {
          if (!written.contains(id)) committed_unwritten.push_back(id);
          committed.push_back(std::move(id));
        }
      }
      committers.fetch_sub(1);
    }
  };
  const auto write = [&] {
    for (auto batch = queue.take_batch(); !batch.empty(); batch = queue.take_batch()) {
      if (writers.fetch_add(1) != 0) overlapping.fetch_add(1);
      {
        std::lock_guard lock(taken_mutex);
        for (auto& id : ids_of(batch)) written.insert(std::move(id));
      }
      writers.fetch_sub(1);
      if (queue.push_written(std::move(batch))) commit();
    }
  };
  std::vector<std::thread> pushers;
  pushers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (queue.push(queued("agent:" + std::to_string(t) + "-" + std::to_string(i)))) write();
      }
    });
  }
  for (auto& pusher : pushers) pusher.join();
  EXPECT_EQ(overlapping.load(), 0);
  EXPECT_TRUE(committed_unwritten.empty()) << committed_unwritten.front();
  std::ranges::sort(committed);
  EXPECT_EQ(std::ranges::adjacent_find(committed), committed.end()) << "an ending taken twice";
  EXPECT_EQ(committed.size(), static_cast<std::size_t>(kThreads * kEach));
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
