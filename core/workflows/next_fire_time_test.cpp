#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/workflows/trigger.h"

namespace tavolen::core::workflows {
namespace {

namespace chrono = std::chrono;

// Milliseconds since the epoch of a UTC date and time.
std::int64_t utc_ms(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                    unsigned second = 0, unsigned ms = 0) {
  const chrono::sys_days date = chrono::year(year) / chrono::month(month) / chrono::day(day);
  const auto time = date + chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second) +
                    chrono::milliseconds(ms);
  return chrono::duration_cast<chrono::milliseconds>(time.time_since_epoch()).count();
}

Trigger cron(std::string spec) { return Trigger{Trigger::Cron{std::move(spec)}}; }

TEST(NextFireTimeTest, CronSchedulesInUtc) {
  // 2026-01-01 is a Thursday.
  const struct {
    const char* spec;
    std::int64_t now;
    std::optional<std::int64_t> next;
  } cases[] = {
      // Five fields get a seconds field of 0 in front; six start with seconds.
      {"*/5 * * * *", utc_ms(2026, 3, 10, 10, 2, 30, 250), utc_ms(2026, 3, 10, 10, 5)},
      {"0 */5 * * * *", utc_ms(2026, 3, 10, 10, 2, 30, 250), utc_ms(2026, 3, 10, 10, 5)},
      {"  */5\t*  * * *  ", utc_ms(2026, 3, 10, 10, 2, 30, 250), utc_ms(2026, 3, 10, 10, 5)},
      // Strictly later: an occurrence at exactly `now` is not returned, one
      // a millisecond later is.
      {"30 0 9 * * *", utc_ms(2026, 3, 10, 9, 0, 30), utc_ms(2026, 3, 11, 9, 0, 30)},
      {"30 0 9 * * *", utc_ms(2026, 3, 10, 9, 0, 29, 999), utc_ms(2026, 3, 10, 9, 0, 30)},
      // Ranges, lists, steps and names, in any letter case.
      {"0 9 * * MON-FRI", utc_ms(2026, 1, 3, 12), utc_ms(2026, 1, 5, 9)},
      {"0 10-20/5 * * *", utc_ms(2026, 1, 1, 10, 21), utc_ms(2026, 1, 1, 15)},
      {"10-20/5 * * * *", utc_ms(2026, 1, 1, 10, 21), utc_ms(2026, 1, 1, 11, 10)},
      {"15 3/8 * * *", utc_ms(2026, 1, 1, 12), utc_ms(2026, 1, 1, 19, 15)},
      {"0 0 1 jan,Jul *", utc_ms(2026, 2, 1), utc_ms(2026, 7, 1)},
      {"0 0 1 2-3,11 *", utc_ms(2026, 3, 2), utc_ms(2026, 11, 1)},
      // Sunday is 0 and 7.
      {"0 0 * * 0", utc_ms(2026, 1, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * 7", utc_ms(2026, 1, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * sun", utc_ms(2026, 1, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * 5-7", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 2)},
      // A range ending at SUN runs through Sunday, as one ending at 7 does.
      {"0 0 * * SAT-SUN", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 3)},
      {"0 0 * * SAT-SUN", utc_ms(2026, 1, 3, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * FRI-SUN", utc_ms(2026, 1, 3, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * MON-SUN", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 2)},
      {"0 0 * * 0-SUN", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 2)},
      {"0 0 * * SUN-TUE", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 4)},
      {"0 0 * * sun", utc_ms(2026, 1, 4, 1), utc_ms(2026, 1, 11)},
      {"0 0 * * SUN-", 0, std::nullopt},
      // Steps as large as an int name their first value only.
      {"1/2147483647 * * * *", utc_ms(2026, 1, 1, 0, 0, 30), utc_ms(2026, 1, 1, 0, 1)},
      {"*/2147483647 * * * * *", utc_ms(2026, 1, 1, 0, 0, 30), utc_ms(2026, 1, 1, 0, 1)},
      {"0 0 0 1 1 ? 9999/2147480000", utc_ms(2026, 1, 1), utc_ms(9999, 1, 1)},
      {"0 0 0 1 1 ? 2030-9999/2147483647", utc_ms(2026, 1, 1), utc_ms(2030, 1, 1)},
      {"1/2147483648 * * * *", 0, std::nullopt},
      // Both day fields restricted: either may match (Friday the 2nd comes
      // before the 13th); one restricted: both must.
      {"0 0 13 * FRI", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 2)},
      {"0 0 * * FRI", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 2)},
      {"0 0 13 * *", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 13)},
      {"0 0 13 * ?", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 13)},
      {"0 0 */2 * FRI", utc_ms(2026, 1, 1, 1), utc_ms(2026, 1, 9)},
      // Seven fields: a year last.
      {"0 0 0 1 1 * 2030", utc_ms(2026, 6, 1), utc_ms(2030, 1, 1)},
      {"0 0 0 1 1 * 2024-2026,2031", utc_ms(2026, 6, 1), utc_ms(2031, 1, 1)},
      {"0 0 0 1 1 * *", utc_ms(2026, 6, 1), utc_ms(2027, 1, 1)},
      {"0 0 0 1 1 * 2020", utc_ms(2026, 6, 1), std::nullopt},
      // A leap day, four years on; never in a year that has none.
      {"0 0 29 2 *", utc_ms(2025, 3, 1), utc_ms(2028, 2, 29)},
      {"0 0 0 29 2 * 2100", utc_ms(2026, 1, 1), std::nullopt},
      {"0 0 0 29 2 * 2100,2104", utc_ms(2026, 1, 1), utc_ms(2104, 2, 29)},
      // Dates that never come.
      {"0 0 30 2 *", utc_ms(2026, 1, 1), std::nullopt},
      {"0 0 31 4,6,9,11 *", utc_ms(2026, 1, 1), std::nullopt},
      // Before the epoch: whole seconds by floor division.
      {"0 0 * * *", -1, 0},
      // Specs that do not parse.
      {"banana", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"* * * *", 0, std::nullopt},
      {"* * * * * * * *", 0, std::nullopt},
      {"61 * * * *", 0, std::nullopt},
      {"* 24 * * *", 0, std::nullopt},
      {"* * 0 * *", 0, std::nullopt},
      {"* * * 13 *", 0, std::nullopt},
      {"* * * * 8", 0, std::nullopt},
      {"*/0 * * * *", 0, std::nullopt},
      {"5-1 * * * *", 0, std::nullopt},
      {"1,,2 * * * *", 0, std::nullopt},
      {"1-2-3 * * * *", 0, std::nullopt},
      {"1/2/3 * * * *", 0, std::nullopt},
      {"? * * * *", 0, std::nullopt},
      {"* * * foo *", 0, std::nullopt},
      {"-1 * * * *", 0, std::nullopt},
      {"0 0 0 1 1 * 0", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cron(c.spec).next_fire_after(c.now), c.next) << "'" << c.spec << "' after " << c.now;
  }
}

// The days of the week (0 Sunday to 6 Saturday) on which a daily midnight
// schedule with this weekday field fires, over one week from Sunday
// 2026-01-04.
std::vector<unsigned> weekdays_fired(const std::string& weekday_field) {
  const Trigger trigger = cron("0 0 * * " + weekday_field);
  std::vector<unsigned> days;
  const std::int64_t week_end = utc_ms(2026, 1, 11);
  for (auto fire = trigger.next_fire_after(utc_ms(2026, 1, 4) - 1); fire && *fire < week_end;
       fire = trigger.next_fire_after(*fire)) {
    const chrono::sys_days day = chrono::floor<chrono::days>(
        chrono::sys_time<chrono::milliseconds>(chrono::milliseconds(*fire)));
    days.push_back(chrono::weekday(day).c_encoding());
  }
  return days;
}

TEST(NextFireTimeTest, SundayRangesByNameAndNumber) {
  using Days = std::vector<unsigned>;
  const Days week{0, 1, 2, 3, 4, 5, 6};
  const struct {
    const char* field;
    Days days;
  } cases[] = {
      // SUN at both ends is Sunday alone, in any letter case, with a step too.
      {"SUN-SUN", {0}},
      {"sun-Sun", {0}},
      {"sUn-SUN", {0}},
      {"SUN-SUN/2", {0}},
      {"sun-sun/1", {0}},
      {"SUN-0", {0}},
      // A range ending at SUN or 7 otherwise runs through Sunday.
      {"0-7", week},
      {"0-SUN", week},
      {"SUN-7", week},
      {"MON-SUN", week},
      {"SAT-SUN", {0, 6}},
      {"SUN-SAT", week},
      {"SUN-SAT/2", {0, 2, 4, 6}},
      {"0-SUN/2", {0, 2, 4, 6}},
      {"SUN-SUN,WED", {0, 3}},
      {"SUN", {0}},
      {"7", {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(weekdays_fired(c.field), c.days) << "'" << c.field << "'";
  }
}

TEST(NextFireTimeTest, OnceFiresNowAndTheOthersNever) {
  const std::int64_t now = utc_ms(2026, 3, 10, 10, 2, 30, 250);
  EXPECT_EQ(Trigger{Trigger::Once{}}.next_fire_after(now), now);
  EXPECT_EQ(Trigger{Trigger::Manual{}}.next_fire_after(now), std::nullopt);
  EXPECT_EQ(Trigger{Trigger::Event{"inbox"}}.next_fire_after(now), std::nullopt);
  EXPECT_EQ(Trigger{}.next_fire_after(now), std::nullopt);
}

TEST(NextFireTimeTest, EndsAtTheCalendarsLastYear) {
  EXPECT_EQ(cron("0 0 1 1 *").next_fire_after(utc_ms(9999, 6, 1)), std::nullopt);
  EXPECT_EQ(cron("0 0 31 12 *").next_fire_after(utc_ms(9999, 6, 1)), utc_ms(9999, 12, 31));
  EXPECT_EQ(cron("* * * * *").next_fire_after(INT64_MAX), std::nullopt);
  EXPECT_EQ(cron("0 0 1 1 *").next_fire_after(INT64_MIN), utc_ms(1, 1, 1));
}

}  // namespace
}  // namespace tavolen::core::workflows
