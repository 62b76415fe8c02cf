#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tavolen::base {

// Runs `step(i)` for each i below `count`, on up to `threads` threads (the
// calling one among them), and returns once every step has ended. Steps must
// touch nothing that another step touches. The caller takes steps itself, so
// it never waits on a step that nobody runs; a helper thread that cannot be
// started leaves its share to the others.
template <class Step>
void run_together(std::size_t count, std::size_t threads, const Step& step) {
  std::atomic<std::size_t> next = 0;
  const auto take_steps = [&] {
    for (std::size_t i = next++; i < count; i = next++) step(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min(count, threads);
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(take_steps);
    } catch (const std::system_error&) {
      break;
    }
  }
  take_steps();
}

}  // namespace tavolen::base
