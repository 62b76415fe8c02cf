/*
 * Decides whether a post may go out at a given time and, if so, records it. The hour is tested
 * first and without the lock, since it touches no shared state. The rest of admit runs under one
 * mutex, so that the checks and the record are a single step for concurrent callers.
 */
#include "core/noise_gate/noise_gate.h"

#include <algorithm>

#include "base/siphash.h"

namespace tavolen::core::noise_gate {

std::string_view to_string(NoiseRefusal refusal) {
  switch (refusal) {
    case NoiseRefusal::QuietHours:
      return "quiet-hours";
    case NoiseRefusal::Duplicate:
      return "duplicate";
    case NoiseRefusal::DailyCap:
      return "daily-cap";
  }
  return "";
}

std::uint64_t content_hash(std::string_view text) {
  base::SipHasher13 hasher;
  hasher.update(text);
  hasher.update_byte(0xff);
  return hasher.finish();
}

std::expected<void, NoiseRefusal> NoiseGate::admit(std::int64_t now_ms, int local_hour,
                                                   std::uint64_t hash) {
  if (local_hour < kFirstOpenHour || local_hour > kLastOpenHour) {
    return std::unexpected(NoiseRefusal::QuietHours);
  }
  std::lock_guard hold(mutex_);
  // Old state goes before the checks; otherwise yesterday's full count would refuse today's first
  // post.
  roll_day(now_ms);
  forget_older_than_window(now_ms);
  // Tested before the allowance, so a repeat is reported as Duplicate even when the day is full.
  if (recently_admitted(hash)) return std::unexpected(NoiseRefusal::Duplicate);
  if (admitted_today_ >= kDailyAllowance) return std::unexpected(NoiseRefusal::DailyCap);
  ++admitted_today_;
  recent_.push_back(Admission{hash, now_ms});
  return {};
}

void NoiseGate::roll_day(std::int64_t now_ms) {
  const std::int64_t day = now_ms / kDayMs;
  // Any other day resets the count, an earlier one included.
  if (day != day_) {
    day_ = day;
    admitted_today_ = 0;
  }
}

void NoiseGate::forget_older_than_window(std::int64_t now_ms) {
  // Widened so that extreme clock values cannot overflow the difference. An
  // entry in the future of `now_ms` (a clock set back) is never pruned by it.
  while (!recent_.empty() &&
         static_cast<__int128>(now_ms) - recent_.front().at_ms > kDuplicateWindowMs) {
    // Pruning stops at the first entry whose age is 86'400'000 ms or less.
    recent_.pop_front();
  }
}

bool NoiseGate::recently_admitted(std::uint64_t hash) const {
  return std::any_of(recent_.begin(), recent_.end(),
                     [&](const Admission& admission) { return admission.hash == hash; });
}

}  // namespace tavolen::core::noise_gate
