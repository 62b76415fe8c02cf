/*
 * Drives the gate from a single thread, with each piece of work adding its name to a list, so the
 * list shows both whether work ran and in which order.
 */
#include "app/chromium/navigation_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::app::chromium {
namespace {

TEST(NavigationGateTest, WorkRunsAtOnceWhenNoNavigationIsUnderWay) {
  NavigationGate gate;
  std::vector<std::string> ran;
  gate.after_navigation([&] { ran.push_back("read"); });
  EXPECT_EQ(ran, std::vector<std::string>{"read"});
}

TEST(NavigationGateTest, WorkWaitsForEveryNavigationSentBeforeIt) {
  NavigationGate gate;
  std::vector<std::string> ran;
  gate.started();
  gate.started();
  // Two navigations are under way, so the first `finished` only brings the count from 2 to 1 and
  // both pieces stay queued.
  gate.after_navigation([&] { ran.push_back("snapshot"); });
  gate.after_navigation([&] { ran.push_back("screenshot"); });
  EXPECT_TRUE(ran.empty());
  gate.finished();
  EXPECT_TRUE(ran.empty()) << "one navigation is still under way";
  gate.finished();
  EXPECT_EQ(ran, (std::vector<std::string>{"snapshot", "screenshot"}));
  // Released once: a later answer runs nothing again.
  gate.finished();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(NavigationGateTest, HeldWorkMayStartAnotherNavigation) {
  NavigationGate gate;
  std::vector<std::string> ran;
  gate.started();
  gate.after_navigation([&] {
    ran.push_back("first");
    gate.started();  // runs outside the lock: no deadlock
    gate.after_navigation([&] { ran.push_back("after the second"); });
  });
  // The count falls to 0 and "first" runs; its `started` raises the count to 1 again, so the inner
  // work is queued until the next `finished`.
  gate.finished();
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  gate.finished();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "after the second"}));
}

}  // namespace
}  // namespace tavolen::app::chromium
