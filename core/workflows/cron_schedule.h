#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavolen::core::workflows {

// A second of the UTC calendar.
struct CivilSecond {
  int year = 1970;
  unsigned month = 1;  // 1-12
  unsigned day = 1;    // 1-31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;

  friend bool operator==(const CivilSecond&, const CivilSecond&) = default;
};

// A cron schedule of six or seven fields: seconds, minutes, hours, day of
// month, month, day of week and, optionally, year. Each field is `*`, a
// value, a range `a-b`, any of these with a step `/n` (`a/n` runs from a to
// the field's end), or a comma-separated list of them; months and weekdays
// also take their English three-letter names in any letter case, weekdays 0
// and 7 are both Sunday (`SUN` ending a range is 7, so `FRI-SUN` runs through
// Sunday), and the two day fields take `?` for `*`. As in
// crontab, when both day fields are restricted (neither starts with `*` or
// `?`) a day matches when either does; otherwise both must.
class CronSchedule {
 public:
  // The schedule of `spec`, split on white space; none when it does not
  // have six or seven fields or a field does not parse.
  static std::optional<CronSchedule> parse(std::string_view spec);

  // The first second at or after `from` that the schedule names; none when
  // there is no such second in the calendar this searches (years 1 to 9999).
  std::optional<CivilSecond> first_at_or_after(const CivilSecond& from) const;

 private:
  bool day_matches(int year, unsigned month, unsigned day) const;
  bool year_allowed(int year) const;

  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_;     // 1-31
  std::bitset<13> months_;   // 1-12
  std::bitset<7> weekdays_;  // 0 is Sunday
  std::vector<bool> years_;  // indexed by year; empty when every year is allowed
  bool days_restricted_ = false;
  bool weekdays_restricted_ = false;
};

}  // namespace tavolen::core::workflows
