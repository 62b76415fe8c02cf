// fuzz-library: tavolen_core_workflows
// The cron schedules of workflow triggers, as a user or the model may write
// them: a schedule either does not parse (no next time) or names a next time
// strictly later than the moment asked about, and that time is one of the
// schedule's own (asked again from just before it, it comes back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/workflows/trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first eight bytes, when there are eight, pick the moment; the rest is the schedule.
  std::int64_t now = 1'773'136'950'250;  // 2026-03-10 10:02:30.250 UTC
  if (size >= sizeof now) {
    std::memcpy(&now, data, sizeof now);
    data += sizeof now;
    size -= sizeof now;
  }
  const tavolen::core::workflows::Trigger trigger{tavolen::core::workflows::Trigger::Cron{
      std::string(reinterpret_cast<const char*>(data), size)}};
  const auto next = trigger.next_fire_after(now);
  if (!next) return 0;
  if (*next <= now || *next % 1000 != 0) std::abort();
  if (trigger.next_fire_after(*next - 1) != next) std::abort();
  return 0;
}
