#include "core/workflows/cron_schedule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavolen::core::workflows {
namespace {

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
// The Gregorian calendar repeats its weekdays and leap days every 400
// years, so a schedule without a year field that fires at all fires within
// 400 years of any start.
constexpr int kCalendarCycleYears = 400;

constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sun", "mon", "tue", "wed",
                                                           "thu", "fri", "sat"};

// What one field accepts.
struct FieldRule {
  int min;
  int max;
  const std::string_view* names = nullptr;  // names[i] stands for min_name_value + i
  std::size_t name_count = 0;
  int min_name_value = 0;
  bool question_mark = false;  // `?` reads as `*`
  // The first name also stands for `max` at the end of a range: the week
  // runs Monday to Sunday as well as Sunday to Saturday, so `SAT-SUN` is the
  // weekend, as `6-7` is. A range that names it at both ends (`SUN-SUN`) is
  // that one day, not the whole week.
  bool first_name_ends_ranges = false;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<int> read_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum class RangeEnd : bool { no, yes };

// The position of `text` among the rule's names, in any letter case.
std::optional<std::size_t> name_index(std::string_view text, const FieldRule& rule) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t i = 0; i < rule.name_count; ++i) {
    if (rule.names[i] == lower) return i;
  }
  return std::nullopt;
}

std::optional<int> read_value(std::string_view text, const FieldRule& rule,
                              RangeEnd range_end = RangeEnd::no) {
  if (auto number = read_number(text)) {
    if (*number < rule.min || *number > rule.max) return std::nullopt;
    return number;
  }
  const auto index = name_index(text, rule);
  if (!index) return std::nullopt;
  if (*index == 0 && rule.first_name_ends_ranges && range_end == RangeEnd::yes) return rule.max;
  return rule.min_name_value + static_cast<int>(*index);
}

// How the end of the range `low`-`high` reads: a range that begins with the
// first name too ends where it begins.
RangeEnd range_end_of(std::string_view low, const FieldRule& rule) {
  if (rule.first_name_ends_ranges && name_index(low, rule) == std::optional<std::size_t>(0)) {
    return RangeEnd::no;
  }
  return RangeEnd::yes;
}

// Sets the values `item` names (`*`, a value or a range, with an optional
// step) in `out`, indexed by value; false when it does not parse.
bool read_item(std::string_view item, const FieldRule& rule, std::vector<bool>& out) {
  const auto parts = split(item, '/');
  if (parts.size() > 2) return false;
  int step = 1;
  if (parts.size() == 2) {
    const auto read_step = read_number(parts[1]);
    if (!read_step || *read_step <= 0) return false;
    step = *read_step;
  }
  int first = rule.min;
  int last = rule.max;
  const std::string_view range = parts[0];
  if (range != "*" && !(rule.question_mark && range == "?")) {
    const auto bounds = split(range, '-');
    if (bounds.size() > 2) return false;
    const auto low = read_value(bounds[0], rule);
    if (!low) return false;
    first = *low;
    if (bounds.size() == 2) {
      const auto high = read_value(bounds[1], rule, range_end_of(bounds[0], rule));
      if (!high || *high < first) return false;
      last = *high;
    } else if (parts.size() == 1) {
      last = first;  // a single value; `a/n` runs to the field's end
    }
  }
  // Counted wide: a step up to the largest int must not wrap round.
  for (std::int64_t value = first; value <= last; value += step) {
    out[static_cast<std::size_t>(value)] = true;
  }
  return true;
}

// The values the field names, indexed by value; none when it does not parse.
std::optional<std::vector<bool>> read_field(std::string_view field, const FieldRule& rule) {
  std::vector<bool> values(static_cast<std::size_t>(rule.max) + 1, false);
  for (const std::string_view item : split(field, ',')) {
    if (!read_item(item, rule, values)) return std::nullopt;
  }
  return values;
}

// Reads the field into `out`; a value past the set's end wraps round (the
// weekday 7 is Sunday, 0).
template <std::size_t N>
bool read_into(std::string_view field, const FieldRule& rule, std::bitset<N>& out) {
  const auto values = read_field(field, rule);
  if (!values) return false;
  for (std::size_t value = 0; value < values->size(); ++value) {
    if ((*values)[value]) out.set(value % N);
  }
  return true;
}

bool restricted(std::string_view field) {
  return !field.starts_with('*') && !field.starts_with('?');
}

std::vector<std::string_view> fields_of(std::string_view spec) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < spec.size()) {
    while (at < spec.size() && std::isspace(static_cast<unsigned char>(spec[at]))) ++at;
    const std::size_t start = at;
    while (at < spec.size() && !std::isspace(static_cast<unsigned char>(spec[at]))) ++at;
    if (at > start) fields.push_back(spec.substr(start, at - start));
  }
  return fields;
}

unsigned days_in_month(int year, unsigned month) {
  return static_cast<unsigned>(static_cast<unsigned>(
      std::chrono::year_month_day_last(std::chrono::year(year),
                                       std::chrono::month_day_last(std::chrono::month(month)))
          .day()));
}

}  // namespace

std::optional<CronSchedule> CronSchedule::parse(std::string_view spec) {
  const auto fields = fields_of(spec);
  if (fields.size() != 6 && fields.size() != 7) return std::nullopt;
  CronSchedule schedule;
  const FieldRule seconds{0, 59};
  const FieldRule minutes{0, 59};
  const FieldRule hours{0, 23};
  const FieldRule days{1, 31, nullptr, 0, 0, true};
  const FieldRule months{1, 12, kMonthNames.data(), kMonthNames.size(), 1};
  // 7 is Sunday as well as 0: wrapped into a week of seven days.
  const FieldRule weekdays{0, 7, kWeekdayNames.data(), kWeekdayNames.size(), 0, true, true};
  if (!read_into(fields[0], seconds, schedule.seconds_) ||
      !read_into(fields[1], minutes, schedule.minutes_) ||
      !read_into(fields[2], hours, schedule.hours_) ||
      !read_into(fields[3], days, schedule.days_) ||
      !read_into(fields[4], months, schedule.months_) ||
      !read_into(fields[5], weekdays, schedule.weekdays_)) {
    return std::nullopt;
  }
  schedule.days_restricted_ = restricted(fields[3]);
  schedule.weekdays_restricted_ = restricted(fields[5]);
  if (fields.size() == 7 && fields[6] != "*") {
    auto years = read_field(fields[6], FieldRule{kFirstYear, kLastYear});
    if (!years) return std::nullopt;
    schedule.years_ = std::move(*years);
  }
  return schedule;
}

bool CronSchedule::year_allowed(int year) const {
  if (year < kFirstYear || year > kLastYear) return false;
  return years_.empty() || years_[static_cast<std::size_t>(year)];
}

bool CronSchedule::day_matches(int year, unsigned month, unsigned day) const {
  const std::chrono::weekday weekday{std::chrono::sys_days(
      std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day))};
  const bool by_day = days_[day];
  const bool by_weekday = weekdays_[weekday.c_encoding()];
  if (days_restricted_ && weekdays_restricted_) return by_day || by_weekday;
  return by_day && by_weekday;
}

// Field by field, largest first: the first allowed value of each field at or
// after the start's while all larger fields equal the start's, the smallest
// allowed value otherwise. A field without an allowed value left moves the
// search to the next value of the field above, so an impossible date (30
// February) only costs one pass over the months of the years searched.
std::optional<CivilSecond> CronSchedule::first_at_or_after(const CivilSecond& from) const {
  const int last_year = years_.empty() ? std::min(kLastYear, from.year + kCalendarCycleYears)
                                       : static_cast<int>(years_.size()) - 1;
  for (int year = std::max(from.year, kFirstYear); year <= last_year; ++year) {
    if (!year_allowed(year)) continue;
    const bool same_year = year == from.year;
    for (unsigned month = same_year ? from.month : 1; month <= 12; ++month) {
      if (!months_[month]) continue;
      const bool same_month = same_year && month == from.month;
      const unsigned month_days = days_in_month(year, month);
      for (unsigned day = same_month ? from.day : 1; day <= month_days; ++day) {
        if (!day_matches(year, month, day)) continue;
        const bool same_day = same_month && day == from.day;
        for (unsigned hour = same_day ? from.hour : 0; hour < 24; ++hour) {
          if (!hours_[hour]) continue;
          const bool same_hour = same_day && hour == from.hour;
          for (unsigned minute = same_hour ? from.minute : 0; minute < 60; ++minute) {
            if (!minutes_[minute]) continue;
            const bool same_minute = same_hour && minute == from.minute;
            for (unsigned second = same_minute ? from.second : 0; second < 60; ++second) {
              if (seconds_[second]) return CivilSecond{year, month, day, hour, minute, second};
            }
          }
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace tavolen::core::workflows
