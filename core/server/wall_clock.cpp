/*
 * Reads the system clock as an unsigned millisecond count.
 */
#include "core/server/wall_clock.h"

#include <chrono>

namespace tavolen::core::server {

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Unclamped, -1 would become 2^64 - 1.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tavolen::core::server
