#include "core/threads/session_touches.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/session_index.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/temp_dir.h"

namespace tavolen::core::threads {
namespace {

using protocol::ThreadId;
using runtime::Awaitable;

constexpr int kThreads = 40;

ThreadId thread_number(int i) { return ThreadId("th_touch_" + std::to_string(i)); }

// Spins until `holds` is true or a generous deadline passes; whether it held.
bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class SessionTouchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kThreads; ++i) {
      const storage::SessionIndexRow row{
          thread_number(i), "/sessions/" + std::to_string(i), 0, 0, std::nullopt, "chat",
          std::nullopt};
      ASSERT_TRUE(index().upsert(row).has_value());
    }
    db_.with_connection([&](sqlite3* connection) {
      sqlite3_commit_hook(
          connection,
          [](void* commits) {
            static_cast<std::atomic<int>*>(commits)->fetch_add(1);
            return 0;
          },
          &commits_);
    });
  }

  void TearDown() override {
    db_.with_connection(
        [](sqlite3* connection) { sqlite3_commit_hook(connection, nullptr, nullptr); });
  }

  storage::SessionIndex index() const { return storage::SessionIndex(db_); }

  // The thread's update time; -1 when it has no row.
  std::int64_t updated_at(const ThreadId& thread_id) const {
    const auto row = index().get(thread_id).value();
    return row ? row->updated_at : -1;
  }

  // Touches the thread, then reads back the time its row holds.
  Awaitable<std::int64_t> touch_and_read(ThreadId thread_id, std::int64_t at) {
    auto touching = touches_.touch(thread_id, at);
    co_await std::move(touching);
    co_return updated_at(thread_id);
  }

  // Starts a task that touches the thread; it runs on while the test holds
  // the database.
  runtime::Task<std::int64_t> start_touch(ThreadId thread_id, std::int64_t at) {
    return runtime::spawn(runtime_.executor(), touch_and_read(std::move(thread_id), at));
  }

  // What each task read back after its touch.
  std::vector<std::int64_t> join_all(std::vector<runtime::Task<std::int64_t>>& tasks) {
    return runtime_.block_on(join_each(tasks));
  }

  static Awaitable<std::vector<std::int64_t>> join_each(
      std::vector<runtime::Task<std::int64_t>>& tasks) {
    std::vector<std::int64_t> read;
    for (auto& task : tasks) {
      auto joining = task.join();
      auto joined = co_await std::move(joining);
      read.push_back(joined.value_or(-1));
    }
    co_return read;
  }

  runtime::Runtime runtime_{2};
  testing::TempDir dir_;
  storage::Db db_ = storage::Db::open(dir_.path() / "tavolen.db").value();
  SessionTouches touches_{db_};
  std::atomic<int> commits_ = 0;
};

// Touches made while a commit waits for the database are all written, in at
// most two commits (the one that was waiting, then everything queued behind
// it), and each caller resumes only once its own touch is in the index.
TEST_F(SessionTouchesTest, TouchesThatMeetShareACommitAndNoneIsLost) {
  std::vector<runtime::Task<std::int64_t>> tasks;
  db_.with_connection([&](sqlite3*) {
    for (int i = 0; i < kThreads; ++i) tasks.push_back(start_touch(thread_number(i), 1000 + i));
    EXPECT_TRUE(eventually([&] { return touches_.uncommitted() == kThreads; }));
    EXPECT_EQ(commits_.load(), 0);
  });

  const auto read = join_all(tasks);

  EXPECT_LE(commits_.load(), 2);
  EXPECT_EQ(touches_.uncommitted(), 0u);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(read[i], 1000 + i) << "task " << i << " resumed before its touch was written";
    EXPECT_EQ(updated_at(thread_number(i)), 1000 + i);
  }
}

// A thread's touches are applied in the order they were made, across the
// commit that was waiting and the one queued behind it: the last made wins,
// though an earlier one carries a later time.
TEST_F(SessionTouchesTest, ALaterTouchIsNeverOverwrittenByAnEarlierOne) {
  const std::vector<std::int64_t> times{5000, 3000, 9000, 1000, 7000, 2000};
  const ThreadId thread_id = thread_number(0);
  std::vector<runtime::Task<std::int64_t>> tasks;
  db_.with_connection([&](sqlite3*) {
    for (std::size_t i = 0; i < times.size(); ++i) {
      tasks.push_back(start_touch(thread_id, times[i]));
      // Each is queued before the next is made, so the order is known.
      EXPECT_TRUE(eventually([&] { return touches_.uncommitted() == i + 1; }));
    }
  });

  (void)join_all(tasks);

  EXPECT_EQ(updated_at(thread_id), times.back());
  EXPECT_LE(commits_.load(), 2);
}

// Touches that do not meet each get a commit of their own, at once.
TEST_F(SessionTouchesTest, ATouchAloneIsCommittedAtOnce) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runtime_.block_on(touch_and_read(thread_number(i), 42 + i)), 42 + i);
  }
  EXPECT_EQ(commits_.load(), 3);
  EXPECT_EQ(touches_.uncommitted(), 0u);
}

}  // namespace
}  // namespace tavolen::core::threads
