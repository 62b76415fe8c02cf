#include "base/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace tavolen::base {
namespace {

template <typename Unit>
std::int64_t system_clock_in() {
  return std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each stamp lies between two readings of the system clock in its own unit,
// so a wrong unit, a steady clock or a stale value fails it.
TEST(WallClockTest, ReadsTheSystemClockInItsUnit) {
  const struct {
    const char* name;
    std::int64_t (*stamp)();
    std::int64_t (*system_clock)();
  } cases[] = {
      {"milliseconds", wall_clock_ms, system_clock_in<std::chrono::milliseconds>},
      {"nanoseconds", wall_clock_ns, system_clock_in<std::chrono::nanoseconds>},
  };
  for (const auto& c : cases) {
    const std::int64_t before = c.system_clock();
    const std::int64_t now = c.stamp();
    const std::int64_t after = c.system_clock();
    EXPECT_LE(before, now) << c.name;
    EXPECT_LE(now, after) << c.name;
  }
}

TEST(WallClockTest, BothUnitsReadTheSameClock) {
  const std::int64_t ms = wall_clock_ms();
  const std::int64_t ns = wall_clock_ns();
  EXPECT_LE(ms, ns / 1'000'000);
  EXPECT_LT(ns / 1'000'000, ms + 60'000);
}

}  // namespace
}  // namespace tavolen::base
