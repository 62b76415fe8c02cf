/*
 * Exercises the gate through admit alone, with times passed in as fixed numbers, so no test waits
 * or depends on the real clock. Each test, or each row of a table, starts with a new gate, because
 * admissions would otherwise carry over into the next case.
 */
#include "core/noise_gate/noise_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tavolen::core::noise_gate {
namespace {

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
// 2025-12-14 00:00:00 UTC, the start of a UTC day.
constexpr std::int64_t kMidnight = 1'765'670'400'000;
// Holds because 20'436 days of 86'400'000 ms give exactly this value; the day-boundary tests rely
// on it.
static_assert(kMidnight % kDay == 0);
constexpr std::int64_t kTenAm = kMidnight + 10 * kHour;

// Turns a result into text so that a failed expectation prints the reason by name.
std::string outcome(const std::expected<void, NoiseRefusal>& result) {
  return result ? "admitted" : std::string(to_string(result.error()));
}

TEST(ContentHash, IsSipHash13OfTheTextAndAClosingByte) {
  // The same byte stream as the tool cache's key of the tool "abc" alone.
  EXPECT_EQ(content_hash("abc"), 0xef09e0f4895a251dULL);
  // The key depends on the bytes alone, not on how the string was put together.
  EXPECT_EQ(content_hash("workflow done"), content_hash(std::string("workflow ") + "done"));
  EXPECT_NE(content_hash("workflow done"), content_hash("workflow done."));
  EXPECT_NE(content_hash(""), content_hash(" "));
}

TEST(NoiseGate, QuietHoursRefuseWithoutTouchingTheRest) {
  struct Case {
    int hour;
    std::string expected;
  };
  for (const Case& c : {Case{0, "quiet-hours"}, Case{6, "quiet-hours"}, Case{7, "admitted"},
                        Case{21, "admitted"}, Case{22, "quiet-hours"}, Case{23, "quiet-hours"}}) {
    NoiseGate gate;
    EXPECT_EQ(outcome(gate.admit(kTenAm, c.hour, 1)), c.expected) << "hour " << c.hour;
    // A quiet-hour refusal records nothing: the same post passes in daytime.
    EXPECT_EQ(outcome(gate.admit(kTenAm, 12, 1)),
              c.expected == "admitted" ? "duplicate" : "admitted")
        << "hour " << c.hour;
  }
}

TEST(NoiseGate, ARepeatIsRefusedForExactly24Hours) {
  struct Case {
    std::int64_t offered_at;
    std::string expected;
  };
  // The window's edge is inclusive: at kDay the age equals the window and the entry stays, one
  // millisecond later it is pruned.
  for (const Case& c : {Case{kTenAm, "duplicate"}, Case{kTenAm + 5 * kHour, "duplicate"},
                        Case{kTenAm + kDay, "duplicate"}, Case{kTenAm + kDay + 1, "admitted"}}) {
    NoiseGate gate;
    ASSERT_TRUE(gate.admit(kTenAm, 10, content_hash("report ready")));
    EXPECT_EQ(outcome(gate.admit(c.offered_at, 10, content_hash("report ready"))), c.expected)
        << "offered " << c.offered_at - kTenAm << " ms later";
    EXPECT_EQ(outcome(gate.admit(c.offered_at, 10, content_hash("something else"))), "admitted");
  }
}

TEST(NoiseGate, TheDailyAllowanceResetsAtMidnightUtc) {
  NoiseGate gate;
  for (std::uint64_t post = 1; post <= 20; ++post) {
    // The posts have distinct hashes, so none is refused as a repeat while the allowance fills.
    ASSERT_TRUE(gate.admit(kTenAm + static_cast<std::int64_t>(post), 12, post)) << post;
  }
  EXPECT_EQ(outcome(gate.admit(kTenAm + 100, 12, 21)), "daily-cap");
  // The last millisecond of day 20'436; the next one belongs to day 20'437 and resets the count.
  EXPECT_EQ(outcome(gate.admit(kMidnight + kDay - 1, 20, 22)), "daily-cap");
  // Local time may still be the same evening; the count follows the UTC day.
  EXPECT_EQ(outcome(gate.admit(kMidnight + kDay, 20, 23)), "admitted");
}

TEST(NoiseGate, ARepeatOverTheAllowanceIsADuplicate) {
  NoiseGate gate;
  for (std::uint64_t post = 1; post <= 20; ++post) ASSERT_TRUE(gate.admit(kTenAm, 12, post));
  EXPECT_EQ(outcome(gate.admit(kTenAm, 12, 5)), "duplicate");
}

TEST(NoiseGate, RefusalsDoNotCountAgainstTheAllowance) {
  NoiseGate gate;
  // Nineteen admissions leave one place, which the ten refusals below must not use up.
  for (std::uint64_t post = 1; post <= 19; ++post) ASSERT_TRUE(gate.admit(kTenAm, 12, post));
  for (int retry = 0; retry < 5; ++retry) {
    EXPECT_EQ(outcome(gate.admit(kTenAm, 12, 3)), "duplicate");
    EXPECT_EQ(outcome(gate.admit(kTenAm, 3, 100 + retry)), "quiet-hours");
  }
  EXPECT_EQ(outcome(gate.admit(kTenAm, 12, 20)), "admitted");
  EXPECT_EQ(outcome(gate.admit(kTenAm, 12, 21)), "daily-cap");
  // A refused post leaves no window behind: after the day rolls it passes.
  EXPECT_EQ(outcome(gate.admit(kTenAm + kDay, 12, 21)), "admitted");
}

TEST(NoiseGate, AClockSetBackNeitherPrunesFutureEntriesNorKeepsTheOldCount) {
  NoiseGate gate;
  for (std::uint64_t post = 1; post <= 20; ++post) ASSERT_TRUE(gate.admit(kTenAm, 12, post));
  const std::int64_t ten_days_earlier = kTenAm - 10 * kDay;
  // The age comes out as minus ten days, which is not above the window, so post 7 is still
  // remembered.
  EXPECT_EQ(outcome(gate.admit(ten_days_earlier, 12, 7)), "duplicate")
      << "entries in the future of the given time stay";
  EXPECT_EQ(outcome(gate.admit(ten_days_earlier, 12, 99)), "admitted")
      << "another UTC day starts its own count";
}

TEST(NoiseGate, ConcurrentCallersShareOneAllowance) {
  NoiseGate gate;
  std::atomic<int> admitted = 0;
  std::vector<std::thread> callers;
  callers.reserve(8);
  for (int caller = 0; caller < 8; ++caller) {
    callers.emplace_back([&, caller] {
      for (int post = 0; post < 50; ++post) {
        // Caller 0 offers 0 to 49 and caller 7 offers 7000 to 7049, so all 400 hashes differ and
        // only the allowance can refuse them.
        if (gate.admit(kTenAm, 12, static_cast<std::uint64_t>(caller) * 1000 + post)) ++admitted;
      }
    });
  }
  // The threads use the gate and the counter by reference, so they must end before the count is
  // read and before both are destroyed.
  for (auto& thread : callers) thread.join();
  EXPECT_EQ(admitted.load(), 20);
}

}  // namespace
}  // namespace tavolen::core::noise_gate
