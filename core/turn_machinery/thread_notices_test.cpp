#include "core/turn_machinery/thread_notices.h"

#include <gtest/gtest.h>

namespace tavolen::core::turn_machinery {
namespace {

TEST(ThreadNoticesTest, AThreadStaysInFlightUntilItsLastTurnEnds) {
  ThreadNotices notices;
  notices.turn_started("th_a");
  notices.turn_started("th_a");
  notices.turn_started("th_b");
  notices.turn_ended("th_a");
  EXPECT_TRUE(notices.in_flight("th_a"));
  EXPECT_TRUE(notices.in_flight("th_b"));
  notices.turn_ended("th_a");
  EXPECT_FALSE(notices.in_flight("th_a"));
  EXPECT_FALSE(notices.turns_in_flight.contains("th_a"));
  // Ending a turn of a thread with none counted changes nothing.
  notices.turn_ended("th_a");
  notices.turn_ended("th_c");
  EXPECT_FALSE(notices.in_flight("th_a"));
  EXPECT_FALSE(notices.turns_in_flight.contains("th_c"));
  EXPECT_TRUE(notices.in_flight("th_b"));
}

TEST(ThreadNoticesTest, TakingAThreadsListGivesItInOrderAndLeavesTheOthers) {
  ThreadNotices notices;
  notices.appended_notices["th_a"] = {"first", "second"};
  notices.appended_notices["th_b"] = {"other"};
  EXPECT_EQ(ThreadNotices::take(notices.appended_notices, "th_a"),
            (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(notices.appended_notices.contains("th_a"));
  EXPECT_TRUE(ThreadNotices::take(notices.appended_notices, "th_a").empty());
  EXPECT_TRUE(ThreadNotices::take(notices.work_cards, "th_b").empty());
  EXPECT_EQ(notices.appended_notices.at("th_b"), (std::vector<std::string>{"other"}));
}

}  // namespace
}  // namespace tavolen::core::turn_machinery
