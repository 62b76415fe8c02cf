#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string_view>

namespace tavolen::core::noise_gate {

// Why a proactive post was held back.
enum class NoiseRefusal { QuietHours, Duplicate, DailyCap };

// "quiet-hours", "duplicate" or "daily-cap".
std::string_view to_string(NoiseRefusal refusal);

// The key on which the gate recognises a repeated post: SipHash-1-3 with a
// zero key over the text's bytes followed by the byte 0xFF. It never leaves
// the process.
std::uint64_t content_hash(std::string_view text);

// Keeps the assistant's unprompted posts from becoming noise: none at night,
// no repeat of a text posted in the last 24 hours, at most 20 per UTC day.
// Its memory lives only in the process; a restart forgets it.
//
// Time is always passed in by the caller (milliseconds since the Unix epoch
// and the local hour), so the gate never reads a clock of its own.
class NoiseGate {
 public:
  static constexpr int kFirstOpenHour = 7;
  static constexpr int kLastOpenHour = 21;  // posts pass from 07:00 to 21:59
  static constexpr std::int64_t kDuplicateWindowMs = 86'400'000;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::uint32_t kDailyAllowance = 20;

  // Admits the post (and records it) or says why not. A refusal records
  // nothing: it neither counts against the allowance nor starts a window.
  std::expected<void, NoiseRefusal> admit(std::int64_t now_ms, int local_hour, std::uint64_t hash);

 private:
  struct Admission {
    std::uint64_t hash;
    std::int64_t at_ms;
  };

  void roll_day(std::int64_t now_ms);
  void forget_older_than_window(std::int64_t now_ms);
  bool recently_admitted(std::uint64_t hash) const;

  std::mutex mutex_;
  std::deque<Admission> recent_;  // oldest first
  std::int64_t day_ = 0;
  std::uint32_t admitted_today_ = 0;
};

}  // namespace tavolen::core::noise_gate
