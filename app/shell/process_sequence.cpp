/*
 * Numbers callers from one atomic counter that starts at 0.
 */
#include "app/shell/process_sequence.h"

#include <atomic>

namespace tavolen::app {

std::uint64_t next_process_sequence() {
  static std::atomic<std::uint64_t> counter{0};
  // Relaxed order is enough: the increment itself is atomic, so concurrent callers get different
  // numbers.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace tavolen::app
