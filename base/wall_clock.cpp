/*
 * Reads the system clock through one shared helper that turns a time before the epoch into zero,
 * then cuts the duration down to whole milliseconds or nanoseconds.
 */
#include "base/wall_clock.h"

#include <chrono>

namespace tavolen::base {

namespace {

std::chrono::system_clock::duration since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? std::chrono::system_clock::duration::zero() : since;
}

}  // namespace

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch()).count();
}

std::int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch()).count();
}

}  // namespace tavolen::base
