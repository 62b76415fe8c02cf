#pragma once

#include <cstddef>

#include "base/standing_threads.h"

namespace tavolen::base {

namespace detail {
using StepCall = void (*)(const void* step, std::size_t index);
void run_steps_together(StandingThreads& helpers, std::size_t count, std::size_t threads,
                        StepCall call, const void* step);
}  // namespace detail

// Runs `step(i)` for each i below `count`, on up to `threads` threads (the
// calling one among them), and returns once every step has ended. Steps must
// touch nothing that another step touches. The helpers are standing threads
// (base/standing_threads.h), none started per call once enough stand. The
// caller takes steps itself, so it never waits on a step that nobody runs; a
// helper that finds no thread free leaves its share to the others.
// run_together_on takes its helpers from `helpers`, run_together from
// standing_threads().
template <class Step>
void run_together_on(StandingThreads& helpers, std::size_t count, std::size_t threads,
                     const Step& step) {
  detail::run_steps_together(
      helpers, count, threads,
      [](const void* erased, std::size_t index) { (*static_cast<const Step*>(erased))(index); },
      &step);
}

template <class Step>
void run_together(std::size_t count, std::size_t threads, const Step& step) {
  run_together_on(standing_threads(), count, threads, step);
}

}  // namespace tavolen::base
