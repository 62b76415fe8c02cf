/*
 * Answers when a trigger next fires, in milliseconds since the Unix epoch. A cron spec is parsed
 * anew on each call and searched from the second after `now_ms`: that instant is split into
 * calendar fields for the search, and the fields found are turned back into milliseconds. Nothing
 * is kept between calls, so a caller walks through the occurrences by passing each result back in.
 */
#include <cctype>
#include <chrono>
#include <string>

#include "core/workflows/cron_schedule.h"
#include "core/workflows/trigger.h"

namespace tavolen::core::workflows {
namespace {

namespace chrono = std::chrono;

// The calendar the schedules are searched in: years 1 to 9999, UTC.
const chrono::sys_seconds kCalendarStart{chrono::sys_days(chrono::year(1) / 1 / 1)};
// Exclusive: the first second after the last year the search covers.
const chrono::sys_seconds kCalendarEnd{chrono::sys_days(chrono::year(10000) / 1 / 1)};

CivilSecond civil_of(chrono::sys_seconds time) {
  // Floored, not truncated, so that a time before 1970 lands on its own day with a clock part that
  // is not negative: second -1 is 1969-12-31 23:59:59.
  const auto days = chrono::floor<chrono::days>(time);
  const chrono::year_month_day date(days);
  const chrono::hh_mm_ss clock(time - days);
  return CivilSecond{static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()),
                     static_cast<unsigned>(clock.hours().count()),
                     static_cast<unsigned>(clock.minutes().count()),
                     static_cast<unsigned>(clock.seconds().count())};
}

std::int64_t epoch_ms_of(const CivilSecond& civil) {
  const chrono::sys_days day =
      chrono::year(civil.year) / chrono::month(civil.month) / chrono::day(civil.day);
  const chrono::sys_seconds time = day + chrono::hours(civil.hour) + chrono::minutes(civil.minute) +
                                   chrono::seconds(civil.second);
  return time.time_since_epoch().count() * 1000;
}

// Five fields are minutes to weekdays: the seconds field 0 goes in front.
std::string full_spec(const std::string& spec) {
  std::size_t fields = 0;
  bool in_field = false;
  for (const char c : spec) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    // A field counts at its first non-blank character, so leading, trailing and repeated blanks
    // add none.
    if (!blank && !in_field) ++fields;
    in_field = !blank;
  }
  // Any other count passes unchanged and is left for the parser to accept or refuse.
  return fields == 5 ? "0 " + spec : spec;
}

std::optional<std::int64_t> next_cron_fire(const std::string& spec, std::int64_t now_ms) {
  const auto schedule = CronSchedule::parse(full_spec(spec));
  if (!schedule) return std::nullopt;
  // Whole seconds by floor division; the occurrence must come after the
  // second that holds `now_ms`.
  std::int64_t seconds = now_ms / 1000;
  // Division truncates toward zero: -1 / 1000 is 0 with remainder -1, so the second becomes -1 and
  // the search starts at 0, the epoch itself.
  if (now_ms % 1000 < 0) --seconds;
  const std::int64_t limit = kCalendarEnd.time_since_epoch().count();
  // The search starts at `seconds + 1`, which must still lie before the limit.
  if (seconds >= limit - 1) return std::nullopt;
  chrono::sys_seconds from{chrono::seconds(seconds + 1)};
  // A far negative `now_ms` has a year that chrono::year cannot hold, so the start moves up to
  // year 1 before it is split.
  if (from < kCalendarStart) from = kCalendarStart;
  const auto next = schedule->first_at_or_after(civil_of(from));
  if (!next) return std::nullopt;
  return epoch_ms_of(*next);
}

}  // namespace

std::optional<std::int64_t> Trigger::next_fire_after(std::int64_t now_ms) const {
  if (std::holds_alternative<Once>(value)) return now_ms;
  if (const auto* cron = std::get_if<Cron>(&value)) return next_cron_fire(cron->spec, now_ms);
  return std::nullopt;
}

}  // namespace tavolen::core::workflows
