/*
 * Covers the turn counting and the list taking without any service around them. Each test owns its
 * notices on a single thread, so the mutex is not taken.
 */
#include "core/turn_machinery/thread_notices.h"

#include <gtest/gtest.h>

namespace tavolen::core::turn_machinery {
namespace {

using protocol::ThreadId;

TEST(ThreadNoticesTest, AThreadStaysInFlightUntilItsLastTurnEnds) {
  ThreadNotices notices;
  notices.turn_started(ThreadId("th_a"));
  notices.turn_started(ThreadId("th_a"));
  notices.turn_started(ThreadId("th_b"));
  // Two turns were started in th_a, so this end brings its count from 2 to 1 and the thread is
  // still in flight.
  notices.turn_ended(ThreadId("th_a"));
  EXPECT_TRUE(notices.in_flight(ThreadId("th_a")));
  EXPECT_TRUE(notices.in_flight(ThreadId("th_b")));
  notices.turn_ended(ThreadId("th_a"));
  EXPECT_FALSE(notices.in_flight(ThreadId("th_a")));
  // The entry itself must be gone, not merely zero, so the map does not grow with finished
  // threads.
  EXPECT_FALSE(notices.turns_in_flight.contains(ThreadId("th_a")));
  // Ending a turn of a thread with none counted changes nothing.
  notices.turn_ended(ThreadId("th_a"));
  notices.turn_ended(ThreadId("th_c"));
  EXPECT_FALSE(notices.in_flight(ThreadId("th_a")));
  EXPECT_FALSE(notices.turns_in_flight.contains(ThreadId("th_c")));
  EXPECT_TRUE(notices.in_flight(ThreadId("th_b")));
}

TEST(ThreadNoticesTest, TakingAThreadsListGivesItInOrderAndLeavesTheOthers) {
  ThreadNotices notices;
  notices.appended_notices[ThreadId("th_a")] = {"first", "second"};
  notices.appended_notices[ThreadId("th_b")] = {"other"};
  EXPECT_EQ(ThreadNotices::take(notices.appended_notices, ThreadId("th_a")),
            (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(notices.appended_notices.contains(ThreadId("th_a")));
  // A second take finds nothing, so a notice is not handed out twice.
  EXPECT_TRUE(ThreadNotices::take(notices.appended_notices, ThreadId("th_a")).empty());
  // th_b has an appended notice but no work card: the two lists are separate, and this take leaves
  // the notice in place for the check below.
  EXPECT_TRUE(ThreadNotices::take(notices.work_cards, ThreadId("th_b")).empty());
  EXPECT_EQ(notices.appended_notices.at(ThreadId("th_b")), (std::vector<std::string>{"other"}));
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
