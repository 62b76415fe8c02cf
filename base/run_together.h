#pragma once

#include <cstddef>

namespace tavolen::base {

namespace detail {
using StepCall = void (*)(const void* step, std::size_t index);
void run_steps_together(std::size_t count, std::size_t threads, StepCall call, const void* step);
}  // namespace detail

// Runs `step(i)` for each i below `count`, on up to `threads` threads (the
// calling one among them), and returns once every step has ended. Steps must
// touch nothing that another step touches. The helpers are standing threads
// (base/standing_threads.h), none started per call once enough stand. The
// caller takes steps itself, so it never waits on a step that nobody runs; a
// helper that finds no thread free leaves its share to the others.
template <class Step>
void run_together(std::size_t count, std::size_t threads, const Step& step) {
  detail::run_steps_together(
      count, threads,
      [](const void* erased, std::size_t index) { (*static_cast<const Step*>(erased))(index); },
      &step);
}

}  // namespace tavolen::base
